function completion_passes(limit)
%COMPLETION_PASSES  What lowrank_complete spends against its passes over the data.
%
%   completion_passes(limit) completes the n-by-n rank-10 matrices A*B'
%   with Gaussian factors observed uniformly at random at six times the
%   degrees of freedom, for n = 20000 and 100000 (those at most limit),
%   with the rank given and with the rank left to the function, tolerance
%   1e-4.  Per row it prints:
%     iter       the iterations of the final fit
%     s/iter     the seconds per iteration of the final fit
%     passes     the passes over the observed entries in the whole call:
%                calls of sunwick, patmul and talvery, counted by the
%                profiler in a run of their own
%     seconds    the whole call
%     x sunwick  seconds against passes times one sunwick call at the rank
%                on the same pattern, timed in the same run: 1 is a call
%                that costs only its passes, each as much as that call
%     error      the relative error on 10^6 random unobserved entries
%     peak GB    the peak resident memory of the process so far (VmHWM)
printf('%7s %-6s %5s %8s %7s %8s %10s %10s %8s\n', 'n', 'rank', 'iter', 's/iter', 'passes', 'seconds', ...
       'x sunwick', 'error', 'peak GB');
r = 10;
for n = [20000 100000]
  if n > limit
    continue;
  end
  rng(n);
  A = randn(n, r);
  B = randn(n, r);
  observed = uniform_positions(n * n, round(6 * r * (2 * n - r)));
  I = mod(observed, n) + 1;
  Jcol = [0; cumsum(accumarray(floor(observed / n) + 1, 1, [n 1]))];
  values = sunwick(A, B, I, Jcol);
  one = inf;
  for t = 1:3
    tic;
    x = sunwick(A, B, I, Jcol);
    one = min(one, toc);
  end
  for given = [true false]
    [rank, label] = rank_option(given, r);
    profile on;
    lowrank_complete(n, n, I, Jcol, values, rank{:}, 'tolerance', 1e-4);
    profile off;
    calls = profile('info').FunctionTable;
    profile clear;
    passes = sum([calls(ismember({calls.FunctionName}, {'sunwick', 'patmul', 'talvery'})).NumCalls]);
    tic;
    [U, S, V, info] = lowrank_complete(n, n, I, Jcol, values, rank{:}, 'tolerance', 1e-4);
    seconds = toc;
    perIteration = (info.seconds(end) - info.seconds(1)) / max(info.iterations, 1);
    printf('%7d %-6s %5d %8.3f %7d %8.1f %10.2f %10.3g %8.2f\n', n, label, info.iterations, perIteration, ...
           passes, seconds, seconds / (passes * one), sampled_error(U * S, V, A, B, observed), peak_gigabytes());
  end
end
printf('(one sunwick call at rank %d: %.3f s on the last pattern)\n', r, one);
end
