function s = long_norm(x)
%LONG_NORM  The 2-norm of a vector as long as the pattern, at a dot product's cost.
%
%   s = long_norm(x) is the 2-norm of the column vector x, the square root
%   of dot(x, x), in a fraction of the time norm takes on a long vector:
%   norm guards each square against overflow (and Octave takes five times
%   as long over x'*x, one vector on both sides, as over dot).  The values
%   are scaled into 2^(+-400) before any fit, where the squares of fewer
%   than 2^31 of them sum well below the largest double; a vector that
%   overflows all the same (a fit broken down) gets norm's guarded sum.
s = sqrt(dot(x, x));
if ~isfinite(s)
  s = norm(x);
end
end
