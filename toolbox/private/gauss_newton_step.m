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

if isempty(residual.ZV)
  g = project(P, residual.values, U, V, ops);
else
  g = tangent_part(residual.ZV, residual.ZtU, U, V);
end
squared = residual.norm ^ 2;
% Preconditioner: the normal equations scale a row of Up by about the share
% of its row's entries observed, a row of Vp by its column's share, and M
% by the share of all entries, each plus the damping.  Dividing by these
% (and projecting back onto the tangent space) makes rows observed a
% thousand times more often than others, as in skewed sampling, converge
% together.  The least share only guards rows never observed when the
% damping vanishes.
least = 1e-3 * share.all;
weights = struct('M', 1 / (share.all + damping), 'Up', 1 ./ max(share.rows + damping, least), ...
                 'Vp', 1 ./ max(share.cols + damping, least));
xi = scale(g, 0);
r = g;
z = precondition(r, weights, U, V);
p = z;
rz = inner(r, z);
rr = inner(r, r);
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
% from the directions before is orthogonal to that residual).
fitted = 0;
% The direction p is A*B' with A = [U*M + Up, U] and B = [V, Vp]: their
% parts that change are written in place each step.
k = size(U, 2);
A = [zeros(P.m, k), U];
B = [V, zeros(P.n, k)];
while steps < limit && rr > target
  steps = steps + 1;
  A(:, 1:k) = U * p.M + p.Up;
  B(:, k + 1:end) = p.Vp;
  Ap = normal_product(P, A, B, U, V, ops);
  Ap = add(Ap, p, damping);
  curvature = inner(p, Ap);
  if ~(curvature > 0)
    break;   % p lies in the null space: nothing more to fit
  end
  alpha = rz / curvature;
  xi = add(xi, p, alpha);
  fitted = fitted + alpha * rz;
  if squared - fitted - damping * inner(xi, xi) <= enough ^ 2 * squared
    break;
  end
  r = add(r, Ap, -alpha);
  [rr, parts] = inner(r, r);
  z = precondition(r, weights, U, V);
  previous = rz;
  if isscalar(weights.Up) && isscalar(weights.Vp)
    rz = parts * [weights.M; weights.Up; weights.Vp];   % <r, z> for z = weights times r
  else
    rz = inner(r, z);
  end
  p = add(z, p, rz / previous);
end
end

% The tangent vector t scaled by the weights, Up and Vp projected back so
% that they stay orthogonal to U and V (a scalar weight keeps them so).
function t = precondition(t, weights, U, V)
t.M = weights.M * t.M;
t.Up = weights.Up .* t.Up;
if ~isscalar(weights.Up)
  t.Up = t.Up - U * (U' * t.Up);
end
t.Vp = weights.Vp .* t.Vp;
if ~isscalar(weights.Vp)
  t.Vp = t.Vp - V * (V' * t.Vp);
end
end

% The tangent-space part of the sparse matrix with values z on P.
function t = project(P, z, U, V, ops)
[ZV, ZtU] = residual_products(P, z, V, U, ops);
t = tangent_part(ZV, ZtU, U, V);
end

% The tangent-space part of the tangent vector A*B' (A = [U*M + Up, U],
% B = [V, Vp]) seen at the observed entries: sampled on P, then multiplied
% back.  With the tools it is one pass that never holds the sampled values.
function t = normal_product(P, A, B, U, V, ops)
if isfield(ops, 'sampled_products')
  [ZV, ZtU] = ops.sampled_products(P, A, B, V, U);
  t = tangent_part(ZV, ZtU, U, V);
else
  t = project(P, ops.sample(P, A, B), U, V, ops);
end
end

% (M, Up, Vp) of Z*V and Z'*U, for orthonormal U and V.
function t = tangent_part(ZV, ZtU, U, V)
M = U' * ZV;
t = struct('M', M, 'Up', ZV - U * M, 'Vp', ZtU - V * M');
end

% <a, b>, and its parts from M, Up and Vp
function [s, parts] = inner(a, b)
parts = [a.M(:)' * b.M(:), a.Up(:)' * b.Up(:), a.Vp(:)' * b.Vp(:)];
s = sum(parts);
end

% a + c*b
function a = add(a, b, c)
a.M = a.M + c * b.M;
a.Up = a.Up + c * b.Up;
a.Vp = a.Vp + c * b.Vp;
end

function a = scale(a, c)
a.M = c * a.M;
a.Up = c * a.Up;
a.Vp = c * a.Vp;
end
