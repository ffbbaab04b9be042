function [xi, steps, gradient, reduction] = gauss_newton_step(P, residual, U, V, ops, reduction, previous, ...
                                                              limit, damping, share, enough)
%GAUSS_NEWTON_STEP  The tangent step that best fits the residual.
%
%   [xi, steps, gradient, reduction] = gauss_newton_step(P, residual, U, V,
%   ops, reduction, previous, limit, damping, share, enough) solves, by
%   preconditioned conjugate gradients on the normal equations, the
%   least-squares problem of the matrices xi = U*M*V' + Up*V' + U*Vp'
%   (Up'*U = 0, Vp'*V = 0) of the tangent space at a point with orthonormal
%   factors U and V: minimise |residual - xi|^2 at the observed entries of
%   the pattern P plus damping times |xi|^2.  The damping (Levenberg-
%   Marquardt) keeps the step out of the directions the observations barely
%   see, which a fit of too low a rank would otherwise use to chase what it
%   cannot represent.  The residual comes as a struct of its norm and
%   either its products ZV and ZtU with V and U, from the pass that formed
%   it, or its values (the step then multiplies them: one pass more).  xi
%   is held as the struct (M, Up, Vp).  The iterations stop when the
%   normal equations' residual has fallen by the factor reduction, or
%   after limit of them; steps is the number made.  gradient
%   is the norm of the projected residual the solve starts from.  When the
%   gradient of the last step is given (previous, [] for none), the factor
%   follows how fast the gradient fell since, instead (Eisenstat and
%   Walker's second choice, between 1e-3 and 0.5): while it falls slowly,
%   the linear model is far from the truth and a rough solve does as well
%   as an exact one; as it falls fast, the solve tightens.  On data that no
%   rank fits exactly the residual stops falling but the gradient does not,
%   so the solve still tightens as the fit settles.  The factor used is
%   returned as reduction.
%
%   enough is the factor by which the caller needs the residual to fall.
%   The solve stops once the linear model predicts that fall: the square
%   of its residual at the observed entries is
%   |residual|^2 - <xi, g> - damping*|xi|^2, g the projected residual,
%   since the solve's own residual is orthogonal to xi.  Near the solution
%   the model's residual is the next residual to a percent or two; the
%   normal equations' residual is a poorer guide, falling faster or slower
%   than the model's by up to their condition, so their factor stops the
%   solve only at a quarter of enough, where the model's residual cannot
%   reach the caller's (a step whose solve stopped at enough itself once
%   left the next residual twice as large as asked).
%
%   In these coordinates the tangent space's norm is the plain one of
%   (M, Up, Vp), and the normal equations' condition depends only on how
%   the entries were sampled, not on the spread of the singular values:
%   this is why the method needs no more iterations on ill-conditioned
%   matrices.  Where some rows or columns are observed far more often than
%   others, the condition depends on that spread; share holds the observed
%   share of all entries (all), of each row's (rows) and of each column's
%   (cols), a scalar where they barely differ, and the solve divides by
%   them.  Each step is one sampled product of rank 2r multiplied back
%   over the pattern: one pass with the tools.

% Tangent vectors are held as pairs (a, b) = (U*M + Up, Vp): the tangent
% vector a*V' + U*b' at the point.  The plain inner product of (M, Up, Vp)
% is <a, a'> + <b, b'>, and the tangent part of a sparse matrix Z is
% (Z*V, Z'*U - V*(U'*Z*V)'): its a needs no projection.  The vectors are
% plain matrices, so that each update is one operation on each.
if isempty(residual.ZV)
  [ZV, ZtU] = residual_products(P, residual.values, V, U, ops);
else
  [ZV, ZtU] = deal(residual.ZV, residual.ZtU);
end
ra = ZV;
rb = row_part(ZtU, ZV, U, V);
squared = residual.norm ^ 2;
% Preconditioner: the normal equations scale a row of Up by about the share
% of its row's entries observed, a row of Vp by its column's share, and M
% by the share of all entries, each plus the damping.  Dividing by these
% (and projecting back onto the tangent space) makes rows observed a
% thousand times more often than others, as in skewed sampling, converge
% together.  The least share only guards rows never observed when the
% damping vanishes.  Where the shares are scalars, each is the share of all
% entries: the preconditioner is then a multiple of the identity, which
% leaves the iterates as they are, and is left out.
least = 1e-3 * share.all;
weights = struct('M', 1 / (share.all + damping), 'Up', 1 ./ max(share.rows + damping, least), ...
                 'Vp', 1 ./ max(share.cols + damping, least));
uniform = isscalar(weights.Up) && isscalar(weights.Vp);
rr = inner(ra, rb, ra, rb);
if uniform
  [pa, pb, rz] = deal(ra, rb, rr);
else
  [pa, pb] = precondition(ra, rb, weights, U, V);
  rz = inner(ra, rb, pa, pb);
end
gradient = sqrt(rr);
if isempty(previous)
  reduction = max(reduction, enough / 4);
else
  reduction = min(0.5, max([1e-3, 0.9 * (gradient / max(previous, realmin)) ^ 2, enough / 4]));
end
target = reduction ^ 2 * rr;
steps = 0;
% <xi, g> is the sum of alpha*rz over the steps: each direction p meets g
% as it meets the residual of its step, z's part of which is rz (p's part
% from the directions before is orthogonal to that residual).  |xi|^2
% follows from <xi, p> and |p|^2 as xi grows by alpha*p.
fitted = 0;
xa = zeros(size(ra));
xb = zeros(size(rb));
xx = 0;
pp = inner(pa, pb, pa, pb);
% The direction p is A*B' with A = [a, U] and B = [V, b]: their parts that
% change are written in place each step.
k = size(U, 2);
A = [zeros(P.m, k), U];
B = [V, zeros(P.n, k)];
while steps < limit && rr > target
  steps = steps + 1;
  A(:, 1:k) = pa;
  B(:, k + 1:end) = pb;
  % The tangent part of the sampled p, (ZV, ZtU), plus damping times p,
  % is the normal equations' product.
  [ZV, ZtU] = normal_product(P, A, B, U, V, ops);
  ZtU = row_part(ZtU, ZV, U, V);
  curvature = inner(pa, pb, ZV, ZtU) + damping * pp;
  if ~(curvature > 0)
    break;   % p lies in the null space: nothing more to fit
  end
  alpha = rz / curvature;
  xx = xx + 2 * alpha * inner(xa, xb, pa, pb) + alpha ^ 2 * pp;
  xa = xa + alpha * pa;
  xb = xb + alpha * pb;
  fitted = fitted + alpha * rz;
  if squared - fitted - damping * xx <= enough ^ 2 * squared
    break;
  end
  ra = ra - alpha * ZV;
  rb = rb - alpha * ZtU;
  if damping > 0
    ra = ra - (alpha * damping) * pa;
    rb = rb - (alpha * damping) * pb;
  end
  rr = inner(ra, rb, ra, rb);
  previous = rz;
  if uniform
    rz = rr;
    beta = rz / previous;
    pa = ra + beta * pa;
    pb = rb + beta * pb;
  else
    [za, zb] = precondition(ra, rb, weights, U, V);
    rz = inner(ra, rb, za, zb);
    beta = rz / previous;
    pa = za + beta * pa;
    pb = zb + beta * pb;
  end
  pp = inner(pa, pb, pa, pb);
end
M = U' * xa;
xi = struct('M', M, 'Up', xa - U * M, 'Vp', xb);
end

% The tangent vector (a, b) scaled by the weights: M and the rows of Up
% and Vp each by their own, Up and Vp projected back so that they stay
% orthogonal to U and V (a scalar weight keeps them so).  Where the
% weight of Up is a scalar, so is the share of the rows, which is then that
% of all entries: a is scaled as a whole, M's weight differing from it
% only by rounding.
function [a, b] = precondition(a, b, weights, U, V)
if isscalar(weights.Up)
  a = weights.Up * a;
else
  M = U' * a;
  a = weights.Up .* (a - U * M);
  a = a - U * (U' * a - weights.M * M);
end
b = weights.Vp .* b;
if ~isscalar(weights.Vp)
  b = b - V * (V' * b);
end
end

% The products Z*V and Z'*U of the sparse matrix Z of the tangent vector
% A*B' (A = [a, U], B = [V, b]) seen at the observed entries: sampled on
% P, then multiplied back.  With the tools it is one pass that never holds
% the sampled values.
function [ZV, ZtU] = normal_product(P, A, B, U, V, ops)
if isfield(ops, 'sampled_products')
  [ZV, ZtU] = ops.sampled_products(P, A, B, V, U);
else
  [ZV, ZtU] = residual_products(P, ops.sample(P, A, B), V, U, ops);
end
end

% b of the tangent part (Z*V, Z'*U - V*(U'*Z*V)') of a sparse matrix Z.
function b = row_part(ZtU, ZV, U, V)
b = ZtU - V * (U' * ZV)';
end

% <(a, b), (c, d)>: dot rather than a(:)'*c(:), which Octave takes five
% times as long over when both sides are one vector.
function s = inner(a, b, c, d)
s = dot(a(:), c(:)) + dot(b(:), d(:));
end
