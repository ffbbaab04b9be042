function print_progress(iteration, history, seconds, limit, tolerance, what)
%PRINT_PROGRESS  The verbose line of an iteration of a fit.
%
%   print_progress(iteration, history, seconds, limit, tolerance, what)
%   prints the iteration's relative residual history(iteration + 1), the
%   description what (the rank), and the seconds so far.  While the
%   residual falls by a tenth or more an iteration, the line adds the time
%   left until it reaches tolerance (or the iteration limit), estimated
%   from its last fall and the mean time of an iteration so far; slower
%   falls say too little about when the fit will end.
relative = history(iteration + 1);
left = '';
if iteration > 0 && relative > tolerance && relative < 0.9 * history(iteration)
  steps = min(ceil(log(tolerance / relative) / log(relative / history(iteration))), limit - iteration);
  left = sprintf('  about %.1f s left', steps * (seconds(iteration + 1) - seconds(1)) / iteration);
end
progress_line('%4d  residual %.3e  %s  %7.2f s%s\n', iteration, relative, what, seconds(iteration + 1), left);
end
