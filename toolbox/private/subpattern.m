function [Q, values] = subpattern(P, b, keep)
%SUBPATTERN  The positions of a pattern where keep is true.
%
%   [Q, values] = subpattern(P, b, keep) returns the pattern of the
%   positions of P marked in the logical vector keep, in the same order,
%   and the values b there.  A column's new offset is the number of kept
%   positions before it.
% The kept positions up to each one, read at the column ends; a copy of
% it with a leading 0 would cost more than the sum itself.
kept = cumsum(keep(:));
Q = P;
Q.I = P.I(keep);
Q.Jcol = zeros(size(P.Jcol));
ends = P.Jcol > 0;
Q.Jcol(ends) = kept(P.Jcol(ends));
if isfield(P, 'J')
  Q.J = P.J(keep);
end
values = b(keep);
end
