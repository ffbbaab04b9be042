function g = peak_gigabytes(reset)
%PEAK_GIGABYTES  The peak resident memory of this process, in GiB.
%
%   g = peak_gigabytes() reads VmHWM from /proc/self/status (0 where there
%   is no such file).  peak_gigabytes(true) then starts a new peak from the
%   memory in use now, so that the next reading is the peak of what ran
%   in between.
g = 0;
[fid, ~] = fopen('/proc/self/status');
if fid >= 0
  status = fread(fid, inf, 'char=>char')';
  fclose(fid);
  kb = regexp(status, 'VmHWM:\s*(\d+)', 'tokens', 'once');
  if ~isempty(kb)
    g = str2double(kb{1}) / 2^20;
  end
end
if nargin > 0 && reset
  [fid, ~] = fopen('/proc/self/clear_refs', 'w');
  if fid >= 0
    fprintf(fid, '5');
    fclose(fid);
  end
end
end
