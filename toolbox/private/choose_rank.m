function [r, curve, start, lambda, thresholds] = choose_rank(P, b, opts, clock)
%CHOOSE_RANK  The rank that predicts held-out entries best.
%
%   [r, curve, start, lambda, thresholds] = choose_rank(P, b, opts, clock)
%   sets a random share opts.holdout of the observed entries aside, fits
%   ranks to the others and measures each fit's relative error on the
%   held-out entries.  The first rank tried is the one at the largest gap
%   in a sketch's singular values; from there the ranks rise, each started
%   from the last fit plus the residual's leading direction, while the
%   error keeps falling (two ranks without a new best end the rise), and
%   fall when the first step up does not help.  Each fit watches its
%   held-out error and stops once it overfits (fit_rank): an error more
%   than four times its residual on the entries it was fitted to that has
%   stopped falling.  When the first rank's held-out error stands that high,
%   the ranks fall first and rise only when the first step down does not
%   help.  A rank whose held-out error is within ten times the tolerance
%   fits the data as well as asked and ends the search: exactly low-rank
%   data stops at its rank.  curve lists [rank, held-out error] for every
%   rank tried, by rank; start holds the chosen fit (U, S, V), the start of
%   the refit on every entry.
%
%   Data that no rank fits to within a hundred times the tolerance, with
%   fits of 30 iterations allowed (fewer cannot tell a wrong rank from an
%   unfinished fit), is only approximately of low rank (noise,
%   photographs): for it,
%   soft-thresholded fits are tried too (choose_lambda), and the best of
%   them is chosen when its held-out error is 5% below the best rank's.
%   lambda is then its threshold (0 for a rank), thresholds lists
%   [lambda, held-out error] for each tried, and start is that fit.
ops = opts.operations;
nobs = numel(b);
held = false(nobs, 1);
held(randperm(nobs, max(1, round(opts.holdout * nobs)))) = true;
[T, bT] = subpattern(P, b, ~held);
[H, bH] = subpattern(P, b, held);
fitting = opts;
fitting.iterations = min(opts.iterations, 30);
fitting.stall = 0.05;
fitting.heldout = struct('P', H, 'b', bH);
good = 10 * opts.tolerance;
fits = cell(opts.maxrank, 1);
errors = inf(opts.maxrank, 1);

% A pass costs more the wider the sketch (twice as much at 40 columns as
% at 20), so the sketch starts narrow.  It widens, up to ten more than
% the highest rank, unless ten values or more lie past its largest gap and
% stay level there (the last at least 0.8 of the first): values that still
% fall are the data's, going on beyond the sketch, and a larger gap may lie
% there.  Past the gap of data of low rank, the values are the sampling
% noise's, level to within a few percent.  A wider sketch starts from the
% directions the narrower one found.
width = min(opts.maxrank, 10) + 10;
basis = zeros(T.m, 0);
while true
  [U, S, V, sigma, basis] = spectral_start(T, bT, [], width, ops, opts.maxrank, basis);
  first = size(U, 2);
  level = first + 10 <= numel(sigma) && sigma(end) >= 0.8 * sigma(first + 1);
  if level || numel(sigma) < width || width >= opts.maxrank + 10
    break;
  end
  width = min(2 * width, opts.maxrank + 10);
end
if opts.verbose
  progress_line('rank %3d: the largest gap of a sketch of %d directions (%.2f s)\n', first, numel(sigma), toc(clock));
end
clear basis;
[fits{first}, errors(first)] = try_rank(T, bT, U, S, V, fitting, clock);
best = first;
% A fit whose held-out error stands far above its residual on the entries
% it was fitted to follows directions the observations do not determine:
% its rank is too high, the sketch's gap one of chance (the sampling noise
% reaches up to the smallest values of data observed near the information
% limit).  The search then goes down first, and up only when that did not
% help; otherwise up first, and down only when that did not help.
if errors(first) > 4 * fits{first}.history(end)
  directions = [-1, 1];
else
  directions = [1, -1];
end
for direction = directions
  if best ~= first
    break;
  end
  r = first;
  if direction > 0
    % Up while the error falls.
    misses = 0;
    while errors(best) > good && r < opts.maxrank && misses < 2
      [U, S, V] = widen(T, bT, fits{r}.U, fits{r}.S, fits{r}.V, ops);
      r = r + 1;
      [fits{r}, errors(r)] = try_rank(T, bT, U, S, V, fitting, clock);
      if errors(r) < errors(best)
        best = r;
        misses = 0;
      else
        misses = misses + 1;
      end
    end
  else
    % Down while each rank is the best so far.
    while best == r && errors(best) > good && r > 1
      r = r - 1;
      k = 1:r;
      [fits{r}, errors(r)] = try_rank(T, bT, fits{r + 1}.U(:, k), fits{r + 1}.S(k, k), fits{r + 1}.V(:, k), ...
                                      fitting, clock);
      if errors(r) < errors(best)
        best = r;
      end
    end
  end
end

r = best;
start = fits{best};
tried = find(isfinite(errors));
curve = [tried, errors(tried)];
lambda = 0;
thresholds = zeros(0, 2);
if errors(best) > 100 * opts.tolerance && fitting.iterations == 30
  [soft, thresholds, fit] = choose_lambda(T, bT, H, bH, start, errors(best), opts, clock);
  if min(thresholds(:, 2)) < 0.95 * errors(best)
    [lambda, start, r] = deal(soft, fit, size(fit.U, 2));
  end
end
end

% The fit at the start's rank on the training pattern T, and its relative
% error on the held-out entries (opts.heldout).
function [fit, e] = try_rank(T, bT, U, S, V, opts, clock)
fit = fit_rank(T, bT, U, S, V, opts, opts.iterations, clock);
e = fit.heldout;
if opts.verbose
  progress_line('rank %3d: held-out error %.3e after %d iterations (%s)\n', size(U, 2), e, fit.iterations, fit.status);
end
end
