/* patmul: the products of a sparse matrix, given as values on a
 * compressed-column pattern, with dense matrices on both sides, in one pass
 * over the pattern and without assembling the matrix: the transpose of
 * what sunwick computes.
 *
 *   [ZV, ZtU] = patmul(z, I, Jcol, V, U)
 *
 *   z      the nnz values, column after column (a row or column vector)
 *   I      their 1-based rows (nnz doubles, a row or column vector)
 *   Jcol   0-based column offsets (n+1 doubles): column j holds the
 *          positions Jcol(j)+1 .. Jcol(j+1), and Jcol(n+1) is nnz
 *   V      n-by-k dense double
 *   U      m-by-l dense double (only its height matters when ZtU is not
 *          asked for)
 *   ZV     m-by-k: Z*V, for the m-by-n matrix Z with z(p) at row I(p) of
 *          the column holding p
 *   ZtU    n-by-l: Z'*U
 *
 * Every entry is a plain sum from +0 with no fused multiply-add, so results
 * are reproducible to the last bit: ZV(i, c) adds z(p)*V(j, c) over the
 * positions p of row i in the order of p, and ZtU(j, c) adds z(p)*U(I(p), c)
 * over the positions of column j in order.  Rows need not increase within
 * a column; a row listed twice in a column counts twice.  Indices are
 * truncated toward zero (I after subtracting 1).  All counts are 32-bit.
 * Messages:
 *   "patmul: requires 5 inputs"
 *   "patmul: requires at most 2 outputs"
 *   "patmul: z, I, Jcol, V and U must be dense real double arrays"
 *   "patmul: z and I not compatible"
 *   "patmul: Jcol must have one element more than V has rows"
 *   "patmul: dimensions too large"
 *   "patmul: column offsets must rise from 0 to the number of entries"
 *   "patmul: row index out of range"
 */
#include "lowrank_mex.h"

typedef int32_t Count;
static const double countLimit = 2147483648.0; /* 2^31 */

/* How many positions ahead of the sums the rows they touch are fetched:
 * each position reads and writes a row of its own, far from the last. */
enum { prefetchDistance = 16 };

static bool denseRealDouble(const mxArray *array)
{
    return mxIsDouble(array) && !mxIsSparse(array) && !mxIsComplex(array);
}

/* Whether rows*columns doubles, the size of a scratch array, is a size
 * this host can name. */
static bool fitsInMemory(Count rows, size_t columns)
{
    size_t count;
    return !__builtin_mul_overflow((size_t)rows, columns, &count) && count < (size_t)-1 / 16;
}

static HostSize lengthOf(const mxArray *array)
{
    const HostSize m = mxGetM(array), n = mxGetN(array);
    return m > n ? m : n;
}

/* The end of the block of rows that starts at start: 256 rows, or what is
 * left below rows, so that no counter passes rows. */
static inline Count blockEnd(Count start, Count rows)
{
    return rows - start > 256 ? start + 256 : rows;
}

/* Between a column-major rows-by-columns matrix a and the same entries held
 * row after row, each row stride apart, in t: a block of rows at a time,
 * so that both sides are read and written a cache line at a time. */
static void toRows(double *t, size_t stride, const double *a, Count rows, Count columns)
{
    for (Count start = 0; start < rows && columns > 0; start = blockEnd(start, rows))
        for (Count c = 0; c < columns; ++c)
            for (Count i = start; i < blockEnd(start, rows); ++i)
                t[(size_t)i * stride + c] = a[i + (size_t)c * rows];
}

static void fromRows(double *a, const double *t, size_t stride, Count rows, Count columns)
{
    for (Count start = 0; start < rows && columns > 0; start = blockEnd(start, rows))
        for (Count c = 0; c < columns; ++c)
            for (Count i = start; i < blockEnd(start, rows); ++i)
                a[i + (size_t)c * rows] = t[(size_t)i * stride + c];
}

/* The 0-based row of position p, or reports it when outside 0..m-1. */
static inline size_t rowOf(const double *rows, Count p, Count m)
{
    const double row = rows[p] - 1.0;
    if (!truncatesBelow(row, m))
        reportError("patmul:rowOutOfRange", "patmul: row index out of range");
    return (size_t)(Count)row;
}

/* Asks for the row of W that position p touches, when it names a valid
 * row (an invalid one is reported when reached). */
static inline void fetchRow(const double *rows, Count p, Count m, const double *W, size_t width)
{
    const double row = rows[p] - 1.0;
    if (width == 0 || !truncatesBelow(row, m))
        return;
    const double *first = W + (size_t)(Count)row * width;
    for (size_t c = 0; c < width; c += 8)
        __builtin_prefetch(first + c, 1);
    __builtin_prefetch(first + width - 1, 1);
}

/* The rows of W one band holds: about 8 MiB of them, so that while a band
 * is passed over, the rows its positions touch stay in cache. */
static Count bandRows(size_t width)
{
    const size_t rows = ((size_t)8 << 20) / ((width + (width == 0)) * sizeof(double));
    return rows < 1 ? 1 : rows > (size_t)INT32_MAX ? INT32_MAX : (Count)rows;
}

/* Whether every column lists its rows in increasing order (a row twice
 * allowed), each row checked on the way. */
static bool rowsRise(const double *rows, const double *offsets, Count m, Count n)
{
    Count p = 0;
    for (Count j = 0; j < n; ++j) {
        size_t previous = 0;
        for (const Count last = (Count)offsets[j + 1]; p < last; ++p) {
            const size_t i = rowOf(rows, p, m);
            if (i < previous)
                return false;
            previous = i;
        }
    }
    return true;
}

/* Positions p .. e-1 of column j: each adds z(p) times the column's row v
 * of V to its row of ZV, and z(p) times its row of U to t, the column's
 * row of Z'U.  Row i of W holds row i of ZV (k sums) followed by row i of
 * U (l values), so that a position touches one stretch of memory, one
 * page, rather than two.  Four positions go at a time, so that the memory
 * system fetches their four rows at once, and the rows of positions a
 * little further on (before ahead) are asked for in advance; within the
 * four, each sum still takes its terms in the order of the positions (two
 * positions of one row included). */
static void addStretch(double *W, double *t, const double *z, const double *rows, const double *v, Count p,
                       Count e, Count ahead, Count m, Count k, Count l)
{
    const size_t width = (size_t)k + l;
    for (; e - p >= 4; p += 4) {
        askForLineAhead(rows + p, 1024);
        askForLineAhead(z + p, 1024);
        for (Count next = 0; next < 4 && prefetchDistance + next < ahead - p; ++next)
            fetchRow(rows, p + prefetchDistance + next, m, W, width);
        const size_t i0 = rowOf(rows, p, m), i1 = rowOf(rows, p + 1, m);
        const size_t i2 = rowOf(rows, p + 2, m), i3 = rowOf(rows, p + 3, m);
        const double z0 = z[p], z1 = z[p + 1], z2 = z[p + 2], z3 = z[p + 3];
        double *w0 = W + i0 * width, *w1 = W + i1 * width, *w2 = W + i2 * width, *w3 = W + i3 * width;
        for (Count c = 0; c < k; ++c) {
            w0[c] = w0[c] + z0 * v[c];
            w1[c] = w1[c] + z1 * v[c];
            w2[c] = w2[c] + z2 * v[c];
            w3[c] = w3[c] + z3 * v[c];
        }
        const double *u0 = w0 + k, *u1 = w1 + k, *u2 = w2 + k, *u3 = w3 + k;
        for (Count c = 0; c < l; ++c) {
            double s = t[c];
            s = s + z0 * u0[c];
            s = s + z1 * u1[c];
            s = s + z2 * u2[c];
            s = s + z3 * u3[c];
            t[c] = s;
        }
    }
    for (; p < e; ++p) {
        double *w = W + rowOf(rows, p, m) * width;
        for (Count c = 0; c < k; ++c)
            w[c] = w[c] + z[p] * v[c];
        const double *u = w + k;
        for (Count c = 0; c < l; ++c)
            t[c] = t[c] + z[p] * u[c];
    }
}

/* The pass.  When W is larger than a band and every column's rows rise,
 * it goes band of rows by band: each column gives the stretch of its
 * positions that falls in the band (cursor keeps where the next one
 * starts).  A sum still takes its terms in the order of the positions: a
 * row's positions all lie in one band, where the columns come in order,
 * and a column's stretches come band after band, in the order of its
 * rows.  Otherwise it is one band, each column whole.  T holds Z'U row by
 * row, from +0. */
static void multiply(double *W, double *T, Count *cursor, const double *z, const double *rows,
                     const double *offsets, const double *Vt, Count m, Count n, Count k, Count l, Count nnz)
{
    const size_t width = (size_t)k + l;
    const Count most = bandRows(width);
    const bool banded = m > most && rowsRise(rows, offsets, m, n);
    const Count band = banded ? most : m;
    for (Count j = 0; j < n; ++j)
        cursor[j] = (Count)offsets[j];
    Count start = 0;
    do {
        const Count end = m - start > band ? start + band : m;
        for (Count j = 0; j < n; ++j) {
            const Count last = (Count)offsets[j + 1];
            Count e = last;
            if (banded)
                for (e = cursor[j]; e < last && (Count)(rows[e] - 1.0) < end; ++e) {
                }
            addStretch(W, T + (size_t)j * l, z, rows, Vt + (size_t)j * k, cursor[j], e, banded ? e : nnz, m, k, l);
            cursor[j] = e;
        }
        start = end;
    } while (start < m);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs != 5)
        reportError("patmul:inputCount", "patmul: requires 5 inputs");
    if (nlhs > 2)
        reportError("patmul:outputCount", "patmul: requires at most 2 outputs");
    const mxArray *z = prhs[0], *I = prhs[1], *Jcol = prhs[2], *V = prhs[3], *U = prhs[4];
    for (int a = 0; a < 5; ++a)
        if (!denseRealDouble(prhs[a]))
            reportError("patmul:notDouble", "patmul: z, I, Jcol, V and U must be dense real double arrays");
    const HostSize count = mxGetNumberOfElements(z);
    if (mxGetNumberOfElements(I) != count || (count > 0 && lengthOf(I) != count) ||
        (count > 0 && lengthOf(z) != count))
        reportError("patmul:incompatibleZI", "patmul: z and I not compatible");
    const HostSize columnCount = mxGetM(V);
    if (mxGetNumberOfElements(Jcol) != lengthOf(Jcol) || lengthOf(Jcol) != columnCount + 1)
        reportError("patmul:incompatibleJcol", "patmul: Jcol must have one element more than V has rows");
    const HostSize sizes[5] = {count, columnCount, mxGetN(V), mxGetM(U), mxGetN(U)};
    for (HostSize size : sizes)
        if (size >= (HostSize)countLimit)
            reportError("patmul:tooLarge", "patmul: dimensions too large");
    const Count nnz = (Count)count, n = (Count)columnCount, k = (Count)mxGetN(V), m = (Count)mxGetM(U);
    const Count l = nlhs == 2 ? (Count)mxGetN(U) : 0;
    const size_t width = (size_t)k + l;
    if (!fitsInMemory(n, (size_t)k) || !fitsInMemory(n, (size_t)l) || !fitsInMemory(m, width))
        reportError("patmul:tooLarge", "patmul: dimensions too large");

    /* The offsets first, so that the pass only reads positions that exist. */
    const double *offsets = mxGetPr(Jcol);
    Count previous = 0;
    for (Count j = 0; j <= n; ++j) {
        const double offset = offsets[j];
        if (!truncatesBelow(offset, j == 0 ? 1.0 : (double)nnz + 1.0) || (Count)offset < previous)
            reportError("patmul:badOffsets", "patmul: column offsets must rise from 0 to the number of entries");
        previous = (Count)offset;
    }
    if (previous != nnz)
        reportError("patmul:badOffsets", "patmul: column offsets must rise from 0 to the number of entries");

    /* W's sums start at zero; its rows of U are written over. */
    double *Vt = (double *)unzeroedScratch((size_t)n * k + 1, sizeof(double));
    double *W = (double *)mxCalloc((size_t)m * width + 1, sizeof(double));
    double *T = (double *)mxCalloc((size_t)n * l + 1, sizeof(double));
    Count *cursor = (Count *)unzeroedScratch((size_t)n + 1, sizeof(Count));
    toRows(Vt, k, mxGetPr(V), n, k);
    toRows(W + k, width, mxGetPr(U), m, l);
    plhs[0] = mxCreateDoubleMatrix((HostSize)m, (HostSize)k, mxREAL);
    if (nlhs == 2)
        plhs[1] = mxCreateDoubleMatrix((HostSize)n, (HostSize)l, mxREAL);
    multiply(W, T, cursor, mxGetPr(z), mxGetPr(I), offsets, Vt, m, n, k, l, nnz);
    fromRows(mxGetPr(plhs[0]), W, width, m, k);
    if (nlhs == 2)
        fromRows(mxGetPr(plhs[1]), T, l, n, l);
    mxFree(cursor);
    mxFree(T);
    mxFree(W);
    mxFree(Vt);
}
