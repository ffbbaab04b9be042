function [U, S, V, sigma, basis] = spectral_start(P, b, r, width, ops, most, from)
%SPECTRAL_START  The leading part of the observed entries, scaled.
%
%   [U, S, V, sigma, basis] = spectral_start(P, b, r, width, ops, most)
%   returns the rank-r part of the sparse matrix R of the values b on the
%   pattern P, from a subspace iteration on a random sketch of width
%   columns, with S scaled to fit b best.  sigma holds the sketch's
%   singular values, largest first; with r empty, the rank is taken at
%   their largest gap, and no higher than most (default: no bound).  The
%   scale is fitted to the directions returned: a direction past the rank
%   asked for, dropped after the fit, could take it to nothing (a spike in
%   the sampling noise).  Directions confined to a single row or column
%   are left out, and the rank returned is then lower than r.  basis holds
%   the sketch's orthonormal columns, R's leading left singular vectors as
%   far as the sketch has found them.
%
%   [...] = spectral_start(..., from) starts the sketch from the columns of
%   the orthonormal from (a narrower sketch's basis) and random ones:
%   directions already found then need no steps to be found again.  The
%   sketch draws from randn.
[m, n] = deal(P.m, P.n);
width = min([m, n, width]);
% Power steps until the values above the sketch's largest gap change by
% less than 2% in a step.  When the observed entries are few, the leading
% values of their sparse matrix stand less than twice above the bulk of
% its sampling noise, and the sketch needs five to ten steps before that
% gap shows; stopping sooner leaves the rank at a gap of chance and the
% start's subspaces half noise.  Once the gap shows, the values settle
% fast, their change falling about tenfold a step (10%, 1.3%, 0.13% at
% 100000^2, six times the degrees of freedom): the step that would take
% them below 1% from 2% only refines what the fit refines anyway.  The
% sparse matrix is assembled anew for each product: held between them,
% it would stay as large as the pattern.
if nargin < 7
  from = zeros(m, 0);
end
Q = from(:, 1:min(width, end));
if size(Q, 2) < width
  Q = [Q, ops.orth(Q, residual_products(P, b, randn(n, width - size(Q, 2)), [], ops))];
end
[~, RtQ] = residual_products(P, b, [], Q, ops);
sigma = sketch_values(RtQ);
for step = 1:10
  Q = ops.orth(zeros(m, 0), residual_products(P, b, RtQ, [], ops));
  [~, RtQ] = residual_products(P, b, [], Q, ops);
  last = sigma;
  sigma = sketch_values(RtQ);
  top = 1:largest_gap(sigma);
  if all(abs(sigma(top) - last(top)) <= 0.02 * sigma(top))
    break;
  end
end
basis = Q;
C = RtQ';
[Uc, Sc, Vc] = ops.svd(C);
sigma = full(diag(Sc));
if isempty(r)
  r = largest_gap(sigma);
  if nargin > 5
    r = min(r, most);
  end
end
U = Q * Uc(:, 1:r);
S = full(Sc(1:r, 1:r));
V = Vc(:, 1:r);
% The sampling noise can put a direction among the data's: a row of large
% values, observed a little more often than most, gives the sparse matrix
% a direction confined to that row and to the columns observed there.  One
% row then holds most of the leading subspace's weight, where a direction
% spread over the matrix puts about r/m on each row.  The observations do
% not determine such a direction's entries elsewhere, and scaled like the
% data's it would predict its own row a hundred times too large.  Rows
% (and columns) that hold more than half of the weight are taken out of the
% subspaces, and the sparse matrix is seen in what is left (one pass): the
% directions whose values stay above the sketch's largest past the gap are
% the start.
rows = sum(U .^ 2, 2) > max(0.5, 20 * r / m);
cols = sum(V .^ 2, 2) > max(0.5, 20 * r / n);
if any(rows) || any(cols)
  U(rows, :) = 0;
  V(cols, :) = 0;
  U = ops.orth(zeros(m, 0), U);
  V = ops.orth(zeros(n, 0), V);
  [~, ZtU] = residual_products(P, b, [], U, ops);
  [Uc, Sc, Vc] = ops.svd(ZtU' * V);
  bulk = [sigma(r + 1:end); 0];
  keep = 1:max(1, sum(diag(Sc) > bulk(1)));
  U = U * Uc(:, keep);
  S = full(Sc(keep, keep));
  V = V * Vc(:, keep);
end
% The scale that fits b best, <b, X>/|X|^2 at the pattern.  X is the
% sparse matrix seen in the subspaces it was taken from, so <b, X> is the
% sum of the squares of S, and with the tools one pass forms |X|^2 from
% |b - X|^2 without the values of X (never below <b, X>^2/|b|^2, which
% only rounding could take it under).
bx = sum(diag(S) .^ 2);
if isfield(ops, 'residual')
  [~, ~, squares] = ops.residual(P, b, U * S, V, zeros(n, 0), zeros(m, 0));
  bb = dot(b, b);
  xx = max(squares - bb + 2 * bx, bx ^ 2 / bb);
else
  x = ops.sample(P, U * S, V);
  xx = dot(x, x);
end
if bx > 0 && xx > 0
  S = S * (bx / xx);
end
end

% The singular values of the sketch RtQ', largest first, from its Gram
% matrix: only their changes are read from them.
function sigma = sketch_values(RtQ)
sigma = sqrt(max(sort(eig(RtQ' * RtQ), 'descend'), 0));
end

function r = largest_gap(sigma)
if numel(sigma) < 2 || sigma(1) == 0
  r = 1;
else
  [~, r] = max(sigma(1:end-1) ./ max(sigma(2:end), eps * sigma(1)));
end
end
