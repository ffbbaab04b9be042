function [U, S, V, sigma, basis] = spectral_start(P, b, r, width, ops, most, from)
%SPECTRAL_START  The leading part of the observed entries, scaled.
%
%   [U, S, V, sigma, basis] = spectral_start(P, b, r, width, ops, most)
%   returns the rank-r part of the sparse matrix R of the values b on the
%   pattern P, from power steps on a random sketch of width columns, with
%   S scaled to fit b best.  sigma holds the sketch's singular values,
%   largest first; with r empty, the rank is taken at their largest gap,
%   and no higher than most (default: no bound).  The scale is fitted to
%   the directions returned: a direction past the rank asked for, dropped
%   after the fit, could take it to nothing (a spike in the sampling
%   noise).  Directions confined to a single row or column are left out,
%   and the rank returned is then lower than r.  basis holds the sketch's
%   orthonormal columns, R's leading left singular vectors as far as the
%   sketch has found them.
%
%   [...] = spectral_start(..., from) starts the sketch from the columns of
%   the orthonormal from (a narrower sketch's basis) and random ones:
%   directions already found then need no steps to be found again.  The
%   sketch draws from randn.
[m, n] = deal(P.m, P.n);
width = min([m, n, width]);
% Power steps until the values above the sketch's largest gap change by
% less than 1% in a step.  When the observed entries are few, the leading
% values of their sparse matrix stand less than twice above the bulk of
% its sampling noise, and the sketch needs several steps before that gap
% shows; stopping sooner leaves the rank at a gap of chance and the
% start's subspaces half noise.  Each step's block is kept, orthogonal to
% those before, and the values are read from all of them (a block Krylov
% space): they settle in fewer steps than from the last block alone, four
% where six were needed at six times the degrees of freedom.  The space
% holds at most five blocks, no more columns than the matrix has rows,
% and no more numbers in K and R'*K together than the pattern has entries
% unless that leaves fewer than two blocks.  When full, it starts again
% from its leading width directions; with room for one block only, each
% step starts from the last alone.  The sparse matrix is assembled anew
% for each product: held between them, it would stay as large as the
% pattern.
if nargin < 7
  from = zeros(m, 0);
end
Q = from(:, 1:min(width, end));
if size(Q, 2) < width
  Q = [Q, ops.orth(Q, residual_products(P, b, randn(n, width - size(Q, 2)), [], ops))];
end
[~, RtQ] = residual_products(P, b, [], Q, ops);
K = Q;
KtR = RtQ;
[sigma, E] = ritz(KtR, width);
blocks = min([5, floor(m / width), max(2, floor(numel(b) / ((m + n) * width)))]);
for step = 1:10
  if blocks < 2
    K = zeros(m, 0);
    KtR = zeros(n, 0);
  elseif size(K, 2) + width > blocks * width
    K = K * E;
    KtR = KtR * E;
  end
  X = residual_products(P, b, RtQ, [], ops);
  X = X - K * (K' * X);
  Q = ops.orth(zeros(m, 0), X - K * (K' * X));
  if norm(K' * Q, 1) > 1e-8
    % R's columns held nothing new (a pattern of few rows or columns),
    % and the orthonormalisation drew columns at random
    Q = ops.orth(K, Q);
  end
  [~, RtQ] = residual_products(P, b, [], Q, ops);
  K = [K, Q];
  KtR = [KtR, RtQ];
  last = sigma;
  [sigma, E] = ritz(KtR, width);
  top = 1:largest_gap(sigma);
  if all(abs(sigma(top) - last(top)) <= 0.01 * sigma(top))
    break;
  end
end
Q = K * E;
RtQ = KtR * E;
clear K KtR X;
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
x = ops.sample(P, U * S, V);
if any(x)
  S = S * ((x' * b) / (x' * x));
end
end

% The leading width singular values of the sketch, R seen in the space of
% K's orthonormal columns (KtR = R'*K), largest first, and the directions
% in that space they belong to, from the Gram matrix: only their changes
% are read from the values, and the directions span what the final SVD
% of the sketch sorts out.
function [sigma, E] = ritz(KtR, width)
[E, D] = eig(KtR' * KtR);
[d, k] = sort(diag(D), 'descend');
top = 1:min(width, numel(d));
E = E(:, k(top));
sigma = sqrt(max(d(top), 0));
end

function r = largest_gap(sigma)
if numel(sigma) < 2 || sigma(1) == 0
  r = 1;
else
  [~, r] = max(sigma(1:end-1) ./ max(sigma(2:end), eps * sigma(1)));
end
end
