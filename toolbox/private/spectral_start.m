function [U, S, V, sigma] = spectral_start(P, b, r, width, ops, most)
%SPECTRAL_START  The leading part of the observed entries, scaled.
%
%   [U, S, V, sigma] = spectral_start(P, b, r, width, ops, most) returns
%   the rank-r part of the sparse matrix of the values b on the pattern P,
%   from a subspace iteration on a random sketch of width columns, with S
%   scaled to fit b best.  sigma holds the sketch's singular values,
%   largest first; with r empty, the rank is taken at their largest gap,
%   and no higher than most (default: no bound).  The scale is fitted to
%   the directions returned: a direction past the rank asked for, dropped
%   after the fit, could take it to nothing (a spike in the sampling
%   noise).  The sketch draws from randn.
[m, n] = deal(P.m, P.n);
width = min([m, n, width]);
% Power steps until the values above the sketch's largest gap change by
% less than 1% in a step.  When the observed entries are few, the leading
% values of their sparse matrix stand less than twice above the bulk of
% its sampling noise, and the sketch needs five to ten steps before that
% gap shows; stopping sooner leaves the rank at a gap of chance and the
% start's subspaces half noise.  The sparse matrix is assembled anew for
% each product: held between them, it would stay as large as the pattern.
Q = ops.orth(zeros(m, 0), residual_products(P, b, randn(n, width), [], ops));
[~, RtQ] = residual_products(P, b, [], Q, ops);
sigma = sketch_values(RtQ);
for step = 1:10
  Q = ops.orth(zeros(m, 0), residual_products(P, b, RtQ, [], ops));
  [~, RtQ] = residual_products(P, b, [], Q, ops);
  last = sigma;
  sigma = sketch_values(RtQ);
  top = 1:largest_gap(sigma);
  if all(abs(sigma(top) - last(top)) <= 0.01 * sigma(top))
    break;
  end
end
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
x = ops.sample(P, U * S, V);
if any(x)
  S = S * ((x' * b) / (x' * x));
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
