function e = sampled_error(L, R, A, B, observed)
%SAMPLED_ERROR  The relative error of L*R' against A*B' on 10^6 random
%   unobserved entries; observed holds the 0-based linear indices of the
%   observed ones.
m = size(A, 1);
n = size(B, 1);
positions = floor(rand(1e6, 1) * (m * n));
positions = positions(~ismember(positions, observed));
i = mod(positions, m) + 1;
j = floor(positions / m) + 1;
x = sum(A(i, :) .* B(j, :), 2);
e = norm(sum(L(i, :) .* R(j, :), 2) - x) / norm(x);
end
