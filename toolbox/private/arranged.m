function [Q, values] = arranged(P, values, flip, r)
%ARRANGED  The pattern in the order that passes over it go fastest in.
%
%   [Q, values] = arranged(P, values, flip, r) returns the pattern of P, or
%   of its n-by-m transpose when flip is true, and the values in its order.
%   The transpose lists its positions column after column (P's rows), rows
%   increasing (P's columns), P's order kept within a row.
%
%   A pass reads the factors' rows at the positions' rows in no order.
%   When they do not fit in the processor's cache, each position waits for
%   memory; cut into bands of rows whose part of a rank-r pass (the rows of
%   two factors of rank r and of a product, 24*r bytes a row) fits in a
%   megabyte, they do.  With r given (empty: no bands), the positions come
%   band after band, each band a sweep over the columns in the order above
%   (Q.Jcol then holds bands*n + 1 offsets; patmul passes over them band
%   after band).  Every sum over a row or a column takes its terms in the
%   same order as without bands.  A band holds enough rows that its columns
%   average four positions or more: a column's few positions in a band cost
%   a visit to the column's own rows of the factors.
[m, n] = deal(P.m, P.n);
if flip
  [m, n] = deal(n, m);
end
bands = 1;
if ~isempty(r) && n > 0
  bands = max(1, min(ceil(m / max(1, floor(2 ^ 20 / (24 * r)))), floor(numel(P.I) / (4 * n))));
  rows = ceil(m / bands);
  bands = ceil(m / rows);
end
if ~flip && bands == 1
  Q = P;
  return;
end
% Each position's row and column in Q.  P's columns count the column
% starts up to each position (faster than repelem over the counts).
I = P.I;
J = accumarray(P.Jcol(1:end-1) + 1, 1, [numel(I) + 1, 1]);
J = cumsum(J(1:end-1));
if flip
  [I, J] = deal(J, I);
end
% Each position's sweep and column, as one column of Q.Jcol's count: its
% column plus n times its band, looked up by row (a gather from a table
% as long as a column, cheaper than dividing each row).
if bands > 1
  offset = floor((0:m - 1)' / rows) * n;
  J = J + offset(I);
end
Jcol = [0; cumsum(accumarray(J, 1, [bands * n, 1]))];
% The sort is stable: within a sweep's column the positions keep their
% order.
[~, order] = sort(J);
clear J;
I = I(order);
values = values(order);
Q = struct('m', m, 'n', n, 'I', I, 'Jcol', Jcol);
end
