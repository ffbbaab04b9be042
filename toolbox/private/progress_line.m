function progress_line(varargin)
%PROGRESS_LINE  A line of the verbose output, shown as it comes.
%
%   progress_line(template, ...) prints as fprintf(template, ...) does.
%   Octave buffers its output when it goes to a file or a pipe; a long run
%   shows each line as it comes, so that a user knows it is alive.
fprintf(varargin{:});
if exist('OCTAVE_VERSION', 'builtin')
  fflush(stdout);
end
end
