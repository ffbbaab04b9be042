function varargout = patmul(varargin)
%PATMUL  Products of a sparse matrix on a pattern with dense matrices.
%
%   [ZV, ZtU] = patmul(z, I, Jcol, V, U) returns Z*V and Z'*U for the
%   m-by-n sparse matrix Z whose values z, column after column, stand at the
%   1-based rows I; Jcol holds the n+1 column offsets: column j holds
%   entries Jcol(j)+1 .. Jcol(j+1) (1-based), Jcol(1) is 0 and Jcol(n+1) is
%   numel(z).  V is n-by-k and U m-by-l: their heights give the size of Z.
%   Both products come from one pass over the pattern, and Z is never
%   assembled.  It is the transpose of SUNWICK: with x = sunwick(A, B, I,
%   Jcol), x'*z equals trace(A'*Z*B).
%
%   ZV = patmul(z, I, Jcol, V, U) computes Z*V only; U then serves for its
%   height, and zeros(m, 0) will do.
%
%   [ZV, ZtU] = patmul(A, B, I, Jcol, V, U) takes for z the entries of A*B'
%   at the pattern, z = sunwick(A, B, I, Jcol), without forming them: the
%   same results to the last bit, from one pass.  A is m-by-d and B n-by-d.
%   When U is the last columns of A, as in A = [X, U], the pass reads each
%   row of U from A, and is faster for it; so too with V the first columns
%   of B, as in B = [V, Y].
%
%   [ZV, ZtU] = patmul(A, B, I, Jcol, V, U, y) takes for z the residual
%   y - sunwick(A, B, I, Jcol) of the values y (one a position, in the
%   pattern's order) against A*B', bit for bit: an iteration that fits A*B'
%   to data y multiplies its residual back in one pass, never holding it.
%
%   [ZV, ZtU, zz] = patmul(...) with five, six or seven inputs also returns
%   zz = z'*z, the sum of the squares of Z's values (with y, the squared
%   norm of the residual).
%
%   z = patmul(A, B, I, Jcol) returns those values themselves, the entries
%   of A*B' at the pattern (nnz-by-1), as SUNWICK(A, B, I, Jcol) does; m
%   and n are then the heights of A and B.
%
%   Jcol may also hold s*n+1 offsets: the positions then come in s sweeps
%   over the n columns, Jcol((t-1)*n+j)+1 .. Jcol((t-1)*n+j+1) those of
%   column j in sweep t.  Z is the sum of the sweeps.  A pattern cut into
%   bands of rows, one band to a sweep, is passed over band after band;
%   when a band's rows of U, V, A and Z*V fit in the processor's cache
%   (about a megabyte), each pass is faster than over the whole pattern.
%
%   Every entry is a plain sum from +0 without fused multiply-add, so the
%   results are the same to the last bit on every host: ZV(i,c) adds
%   z(p)*V(j,c) over the entries p of row i in their order in z, and
%   ZtU(j,c) adds z(p)*U(I(p),c) over the entries of column j in order,
%   sweep after sweep; each value of A*B' is the plain sum of its d
%   products in the order of the columns, and one subtraction gives the
%   residual; zz adds, column after column, the sum of each column's
%   squares, taken over its entries in order, sweep after sweep.
%   Rows need not increase within a column; a row given twice in a column
%   counts twice.  Numbers are truncated toward zero (I after subtracting
%   1).  z, y, I and Jcol may be rows or columns.
%
%   Errors (identifiers in Octave):
%     patmul: requires 4, 5, 6 or 7 inputs                             patmul:inputCount
%     patmul: requires at most 3 outputs                               patmul:outputCount
%     patmul: with 4 inputs, requires at most 1 output                 patmul:outputCount
%     patmul: z, I, Jcol, V and U must be dense real double arrays     patmul:notDouble
%     patmul: A, B, I, Jcol, V and U must be dense real double arrays  patmul:notDouble
%     patmul: A, B, I, Jcol, V, U and y must be dense real double arrays
%                                                                      patmul:notDouble
%     patmul: A, B, I and Jcol must be dense real double arrays        patmul:notDouble
%     patmul: A and B must have the columns of each other, the rows of U and V
%                                                                      patmul:incompatibleAB
%     patmul: A and B must have the same number of columns             patmul:incompatibleAB
%     patmul: z and I not compatible                                   patmul:incompatibleZI
%     patmul: y and I not compatible                                   patmul:incompatibleZI
%     patmul: I must be a vector                                       patmul:incompatibleZI
%     patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)
%                                                                      patmul:incompatibleJcol
%     patmul: dimensions too large                                     patmul:tooLarge
%     patmul: column offsets must rise from 0 to the number of entries patmul:badOffsets
%     patmul: row index out of range                                   patmul:rowOutOfRange
%
%   On a host without a compiled patmul module, a call ends with
%     patmul: no compiled module for this host (mexext EXT); run build_mex
%   (patmul:noModule): build_mex compiles the tools for it.
%
%   Example:
%     % Z = [10 0; 0 30; 20 0] as values on a pattern
%     [ZV, ZtU] = patmul([10; 20; 30], [1; 3; 2], [0; 2; 3], [1 2; 3 4], eye(3));
%     ZV                        % [10 20; 90 120; 20 40]
%     ZtU                       % [10 0 20; 0 30 0]
%
%   See also SUNWICK, TALVERY.

% Reached only on a host without the module, which takes precedence.
error('patmul:noModule', 'patmul: no compiled module for this host (mexext %s); run build_mex', mexext);
end

%!test
%! ## each refused call ends with its fixed message and identifier
%! z = [10; 20; 30];  I = [1; 3; 2];  J = [0; 2; 3];  V = ones (2, 1);  U = ones (3, 1);
%! cases = {1, @() patmul (z, I, J),                   "patmul: requires 4, 5, 6 or 7 inputs", "patmul:inputCount"
%!          4, @() patmul (z, I, J, V, U),             "patmul: requires at most 3 outputs", "patmul:outputCount"
%!          1, @() patmul (U, V, I, J, V, U, single (z)), "patmul: A, B, I, Jcol, V, U and y must be dense real double arrays", "patmul:notDouble"
%!          1, @() patmul (U, V, I, J, V, U, [z; 1]),  "patmul: y and I not compatible", "patmul:incompatibleZI"
%!          1, @() patmul (single (z), I, J, V, U),    "patmul: z, I, Jcol, V and U must be dense real double arrays", "patmul:notDouble"
%!          1, @() patmul (z, I, J, sparse (V), U),    "patmul: z, I, Jcol, V and U must be dense real double arrays", "patmul:notDouble"
%!          1, @() patmul (z, [1; 3], J, V, U),        "patmul: z and I not compatible", "patmul:incompatibleZI"
%!          1, @() patmul (z, I, [0; 3], V, U),        "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)", "patmul:incompatibleJcol"
%!          2, @() patmul (U, U, I, J),                "patmul: with 4 inputs, requires at most 1 output", "patmul:outputCount"
%!          1, @() patmul (z, I, [0; 3; 2], V, U),     "patmul: column offsets must rise from 0 to the number of entries", "patmul:badOffsets"
%!          1, @() patmul (z, I, [1; 2; 3], V, U),     "patmul: column offsets must rise from 0 to the number of entries", "patmul:badOffsets"
%!          1, @() patmul (z, I, J, V, ones (2, 1)),   "patmul: row index out of range", "patmul:rowOutOfRange"};
%! for i = 1:rows (cases)
%!   err = struct ("message", "the call succeeded", "identifier", "");
%!   try, [out{1:cases{i,1}}] = cases{i,2} (); catch err, end_try_catch
%!   assert ({err.message, err.identifier}, cases(i,3:4));
%! endfor

%!test
%! ## the products of the assembled matrix, in both orientations of the vectors
%! rng (2);
%! Z = sprandn (7, 5, 0.4);
%! [i, j, z] = find (Z);
%! J = [0; cumsum(accumarray (j, 1, [5 1]))];
%! V = randn (5, 3);  U = randn (7, 2);
%! [ZV, ZtU] = patmul (z', i', J', V, U);
%! assert (ZV, Z * V, 1e-12);
%! assert (ZtU, Z' * U, 1e-12);
%! assert (patmul (z, i, J, V, zeros (7, 0)), Z * V, 1e-12);

%!test
%! ## A and B in place of z: the products of z = sunwick (A, B, I, Jcol), bit
%! ## for bit, with U apart from A and with U the last columns of A
%! rng (3);
%! [i, j] = find (sprand (9, 6, 0.5));
%! J = [0; cumsum(accumarray (j, 1, [6 1]))];
%! A = randn (9, 4);  B = randn (6, 4);  V = randn (6, 2);
%! z = sunwick (A, B, i, J);
%! for U = {randn(9, 3), A(:, 3:4)}
%!   [ZV, ZtU] = patmul (z, i, J, V, U{1});
%!   [SV, StU] = patmul (A, B, i, J, V, U{1});
%!   assert (isequal (SV, ZV) && isequal (StU, ZtU));
%! endfor
%! assert (isequal (patmul (A, B, i, J, V, zeros (9, 0)), patmul (z, i, J, V, zeros (9, 0))));
%! ## with y, the products of the residual y - z; a third output, its z'*z
%! y = randn (size (z));
%! [RV, RtU, rr] = patmul (A, B, i, J, V, A(:, 3:4), y');
%! [ZV, ZtU] = patmul (y - z, i, J, V, A(:, 3:4));
%! squares = 0;
%! for c = 1:6
%!   s = 0;
%!   for p = J(c) + 1:J(c + 1)
%!     s = s + (y(p) - z(p)) ^ 2;
%!   endfor
%!   squares = squares + s;
%! endfor
%! assert (isequal (RV, ZV) && isequal (RtU, ZtU) && rr == squares);

%!test
%! ## the values form is sunwick's result; a pattern cut into bands of rows,
%! ## one to a sweep, gives the products of the whole pattern bit for bit
%! ## (each row's entries and each column's keep their order)
%! rng (4);
%! [i, j] = find (sprand (40, 30, 0.3));
%! band = floor ((i - 1) / 10);
%! [~, order] = sort (band);
%! Jcol = [0; cumsum(accumarray (j, 1, [30 1]))];
%! Jbands = [0; cumsum(accumarray (band(order) * 30 + j(order), 1, [4 * 30 1]))];
%! A = randn (40, 5);  B = randn (30, 5);  V = randn (30, 2);  U = A(:, 4:5);
%! z = sunwick (A, B, i, Jcol);
%! assert (isequal (patmul (A, B, i, Jcol), z));
%! assert (isequal (patmul (A, B, i(order), Jbands), z(order)));
%! [ZV, ZtU] = patmul (A, B, i, Jcol, V, U);
%! [BV, BtU] = patmul (A, B, i(order), Jbands, V, U);
%! assert (isequal (BV, ZV) && isequal (BtU, ZtU));
