function fit = fit_rank(P, b, U, S, V, opts, limit, clock)
%FIT_RANK  Rank-r least squares at the observed entries, from a start.
%
%   fit = fit_rank(P, b, U, S, V, opts, limit, clock) fits X = U*S*V' of
%   the start's rank r to the values b at the pattern P in at most limit
%   iterations.  Each iteration solves the damped least-squares problem of
%   the tangent space at X (gauss_newton_step), whose solution X + xi has rank
%   2r, and takes as the new column and row spaces the average of the old
%   singular vectors with the normalised columns of X + xi that pair with
%   them; X is then X + xi seen in the new spaces.  The column by column
%   averaging treats a small singular direction like a large one, so the
%   iterations do not depend on the spread of the singular values, and
%   damps the swing between two candidate subspaces that a plain step
%   shows near the information limit.  Where the averaged spaces fit worse
%   than X, the step along xi itself is taken (retract), halved until the
%   residual shrinks, so the residual never grows.
%
%   The fit has converged when the relative residual is below
%   opts.tolerance, or when an iteration changes X by less than
%   opts.change relative to X: data that is not exactly of low rank never
%   reaches a small residual, and its fit is then as good as this rank
%   allows.  A fit whose residual falls by less than the share opts.stall
%   in an iteration has converged too (0: never; the rank choice's fits
%   of wrong ranks stop there).  When the residual has not reached a new
%   low for five iterations there is no progress, and the best X is
%   returned.
%
%   With entries set aside, opts.heldout (a struct of the pattern P and
%   the values b there), the fit also measures its relative error on them
%   each iteration, and stops with status 'overfitting' when that error
%   has fallen by less than the share opts.stall in two iterations in a
%   row and stands more than four times above the residual: the fit then
%   follows directions the observations do not determine (a rank too
%   high), and further iterations only lower the residual.  The verbose
%   line shows that error.
%
%   fit holds U, S, V, status ('converged', 'overfitting', 'iteration
%   limit' or 'no progress'), the relative residual before each iteration
%   and at the end (history), the seconds of the tic clock at each
%   (seconds), the number of iterations and, with opts.heldout, the error
%   on the entries set aside at the end (heldout).  With the tools, the
%   residual itself, as long as the pattern, is never held: each
%   iteration's pass forms its norm and products alone.
ops = opts.operations;
normb = max(long_norm(b), realmin);
residual = residual_at(P, b, U * S, V, U, V, ops);
relative = residual.norm / normb;
history = zeros(limit + 1, 1);
seconds = zeros(limit + 1, 1);
status = 'iteration limit';
watch = isfield(opts, 'heldout');
heldout = nan(limit + 1, 1);
best = struct('U', U, 'S', S, 'V', V, 'relative', inf, 'heldout', nan, 'iteration', 0);
share = struct('all', numel(b) / (P.m * P.n), 'rows', observed_share(accumarray(P.I, 1, [P.m 1]), P.n), ...
               'cols', observed_share(sum(reshape(diff(P.Jcol), P.n, []), 2), P.m));
change = inf;
gradient = [];
reduction = 0;
for iteration = 0:limit
  history(iteration + 1) = relative;
  what = sprintf('rank %d', size(U, 2));
  if watch
    heldout(iteration + 1) = relative_error(opts.heldout.P, opts.heldout.b, U, S, V, ops);
    what = sprintf('%s, held-out error %.3e', what, heldout(iteration + 1));
  end
  seconds(iteration + 1) = toc(clock);
  if opts.verbose
    print_progress(iteration, history, seconds, limit, opts.tolerance, what);
  end
  if relative < best.relative
    best = struct('U', U, 'S', S, 'V', V, 'relative', relative, 'heldout', heldout(iteration + 1), ...
                  'iteration', iteration);
  end
  % A step that barely lowered the residual ends the fit only if its
  % solve was tight; after a rough one, the next solve is tight.
  stalled = iteration > 0 && relative > (1 - opts.stall) * history(iteration);
  if stalled && reduction > 0.1
    stalled = false;
    gradient = [];
  end
  if relative < opts.tolerance || change < opts.change || stalled
    status = 'converged';
    break;
  elseif iteration > 1 && heldout(iteration + 1) > max(4 * relative, (1 - opts.stall) * heldout(iteration)) ...
         && heldout(iteration) > (1 - opts.stall) * heldout(iteration - 1)
    status = 'overfitting';
    break;
  elseif iteration - best.iteration >= 5
    status = 'no progress';
    break;
  elseif iteration == limit
    break;
  end
  % Inexact Newton: the inner solve is as accurate as the outer residual
  % can use, so it costs little far from the solution.  The fits that
  % stop when stalled (the rank choice's and the start's) go further:
  % after their first step the solve is as accurate as the fall of the
  % gradient in the last step shows the linear model to be
  % (gauss_newton_step).  No solve goes further than the linear model
  % needs to bring the residual to nine tenths of the tolerance: near the
  % solution, the model's residual foretells the next one to a percent or
  % two, and a tenth to spare keeps the last iteration the last.
  % The damping is the relative residual times the sampled share of the
  % entries, the scale of the normal equations: it vanishes as the fit
  % becomes exact, so the convergence near the solution is that of
  % Gauss-Newton.
  if opts.stall == 0
    gradient = [];
  end
  enough = 0.9 * opts.tolerance / relative;
  [xi, ~, gradient, reduction] = gauss_newton_step(P, residual, U, V, ops, min(0.1, max(relative, 1e-3)), ...
                                                   gradient, 100, share.all * relative, share, enough);
  % X + xi = A*V' + U*B', the gauge split evenly between A and B.
  K = S + xi.M;
  A = U * (K / 2) + xi.Up;
  B = V * (K' / 2) + xi.Vp;
  Qu = ops.orth(zeros(P.m, 0), U + colnorm(A));
  Qv = ops.orth(zeros(P.n, 0), V + colnorm(B));
  Uq = Qu' * U;
  Vq = V' * Qv;
  [Uc, Sc, Vc] = ops.svd(Uq * K * Vq + (Qu' * xi.Up) * Vq + Uq * (xi.Vp' * Qv));
  newU = Qu * Uc;
  newS = full(Sc);
  newV = Qv * Vc;
  newResidual = residual_at(P, b, newU * newS, newV, newU, newV, ops);
  newRelative = newResidual.norm / normb;
  % Where the averaged subspaces fit worse (small or badly sampled
  % problems), the step along xi itself, halved until the residual shrinks.
  t = 1;
  while ~(newRelative < relative) && t > 1e-3
    [newU, newS, newV] = retract(U, S, V, xi, t, ops);
    newResidual = residual_at(P, b, newU * newS, newV, newU, newV, ops);
    newRelative = newResidual.norm / normb;
    t = t / 2;
  end
  % |X_new - X|^2 from the factors alone
  cross = trace(newS' * (newU' * U) * S * (V' * newV));
  change = sqrt(max(0, sum(diag(newS) .^ 2) + sum(S(:) .^ 2) - 2 * cross)) / max(norm(diag(newS)), realmin);
  U = newU;  S = newS;  V = newV;  residual = newResidual;  relative = newRelative;
end
if best.relative < relative
  [U, S, V] = deal(best.U, best.S, best.V);
  iteration = iteration + 1;
  history(iteration + 1) = best.relative;
  heldout(iteration + 1) = best.heldout;
  seconds(iteration + 1) = toc(clock);
end
fit = struct('U', U, 'S', S, 'V', V, 'status', status, ...
             'history', history(1:iteration + 1), 'seconds', seconds(1:iteration + 1), ...
             'iterations', iteration, 'heldout', heldout(iteration + 1));
end

% The share of each row's (or column's) length entries that is observed,
% for the solve's preconditioner.  Counts that vary no more than uniform
% sampling makes them (a variance below twice their mean) give their mean,
% a scalar: the sampled normal equations deviate from the counts by as
% much as the counts do from their mean, and following such counts only
% perturbs the solve near the information limit.
function share = observed_share(counts, length)
share = counts / length;
if var(counts) < 2 * mean(counts)
  share = mean(share);
end
end

% The residual b - A*B' at the pattern as the step needs it: its norm, and
% its products ZV and ZtU with the factors V and U of the tangent space
% there.  With the tools, one pass samples A*B', subtracts it from b and
% multiplies the difference back, never holding it.  Other operations hold
% the difference (values) and leave its products to the step (empty).
function residual = residual_at(P, b, A, B, U, V, ops)
if isfield(ops, 'residual')
  [ZV, ZtU, squares] = ops.residual(P, b, A, B, V, U);
  residual = struct('norm', sqrt(squares), 'ZV', ZV, 'ZtU', ZtU, 'values', []);
else
  z = b - ops.sample(P, A, B);
  residual = struct('norm', long_norm(z), 'ZV', [], 'ZtU', [], 'values', z);
end
end

function A = colnorm(A)
A = A ./ max(sqrt(sum(A .^ 2, 1)), realmin);
end
