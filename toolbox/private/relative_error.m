function e = relative_error(P, b, U, S, V, ops)
%RELATIVE_ERROR  How far X = U*S*V' is from the values b at the pattern P.
%
%   e = relative_error(P, b, U, S, V, ops) is |b - X at P| / |b|: the rank
%   choice's measure of a fit on the entries set aside.
e = long_norm(b - ops.sample(P, U * S, V)) / max(long_norm(b), realmin);
end
