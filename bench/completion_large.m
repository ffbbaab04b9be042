function completion_large(limit)
%COMPLETION_LARGE  lowrank_complete past a desktop's comfort.
%
%   completion_large(limit) completes, with the rank given and with the
%   rank left to the function (default tolerance), the rows below whose
%   larger side is at most limit:
%     a Netflix-shaped matrix, 480189-by-17770 of rank 20 with 10^8
%     observed entries, rows and columns drawn with popularity
%     proportional to rank^-0.8 (shuffled);
%     a 10^6-by-10^6 matrix of rank 5 observed uniformly at six times its
%     degrees of freedom (6*10^7 entries).
%   The values are A*B' with Gaussian factors.  Per call it prints the
%   rank, the iterations of the final fit, the relative error on 10^6
%   random unobserved entries, the seconds, and the peak resident memory
%   of the process during the call (VmHWM, with the data already held).
rows = {
  % name            m       n      r   entries                 popularity
  'Netflix-shaped', 480189, 17770, 20, 1e8,                    0.8;
  '10^6 x 10^6',    1e6,    1e6,   5,  6 * 5 * (2e6 - 5),      0};
printf('%-15s %-6s %5s %5s %10s %8s %8s\n', 'row', 'rank', 'r', 'iter', 'error', 'seconds', 'peak GB');
for k = 1:size(rows, 1)
  [name, m, n, r, count, alpha] = rows{k, :};
  if max(m, n) > limit
    continue;
  end
  rng(k);
  if alpha > 0
    observed = zipf_positions(m, n, count, alpha);
  else
    observed = uniform_positions(m * n, count);
  end
  I = mod(observed, m) + 1;
  Jcol = [0; cumsum(accumarray(floor(observed / m) + 1, 1, [n 1]))];
  A = randn(m, r);
  B = randn(n, r);
  values = sunwick(A, B, I, Jcol);
  for given = [true false]
    [rank, label] = rank_option(given, r);
    peak_gigabytes(true);
    tic;
    [U, S, V, info] = lowrank_complete(m, n, I, Jcol, values, rank{:});
    seconds = toc;
    printf('%-15s %-6s %5d %5d %10.3g %8.1f %8.2f\n', name, label, info.rank, info.iterations, ...
           sampled_error(U * S, V, A, B, observed), seconds, peak_gigabytes());
    clear U S V info
  end
end
end
