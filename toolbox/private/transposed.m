function [Q, values] = transposed(P, values)
%TRANSPOSED  The pattern of the transpose, and its values in its order.
%
%   [Q, values] = transposed(P, values) returns the pattern Q of the
%   n-by-m transpose of the m-by-n pattern P, its entries column after
%   column (P's rows) with rows (P's columns) increasing, and the values in
%   that order.  The sort is stable, so P's order within a row is kept.
J = repelem((1:P.n)', diff(P.Jcol));
[~, order] = sort(P.I);
Q = struct('m', P.n, 'n', P.m, 'I', J(order), 'Jcol', [0; cumsum(accumarray(P.I, 1, [P.m 1]))]);
values = values(order);
end
