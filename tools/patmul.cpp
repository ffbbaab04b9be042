/* patmul: the products of a sparse matrix, given as values on a
 * compressed-column pattern, with dense matrices on both sides, in one pass
 * over the pattern and without assembling the matrix: the transpose of
 * what sunwick computes.  It also samples A*B' at such a pattern.
 *
 *   [ZV, ZtU, zz] = patmul(z, I, Jcol, V, U)
 *   [ZV, ZtU, zz] = patmul(A, B, I, Jcol, V, U)
 *   [ZV, ZtU, zz] = patmul(A, B, I, Jcol, V, U, y)
 *   z = patmul(A, B, I, Jcol)
 *
 *   z      the nnz values, column after column (a row or column vector)
 *   I      their 1-based rows (nnz doubles, a row or column vector)
 *   Jcol   0-based column offsets (n+1 doubles): column j holds the
 *          positions Jcol(j)+1 .. Jcol(j+1), and Jcol(n+1) is nnz; or
 *          s*n+1 offsets, the positions in s sweeps over the columns:
 *          Jcol((t-1)*n+j)+1 .. Jcol((t-1)*n+j+1) are column j's in sweep
 *          t.  A pattern whose sweeps each hold a band of rows is passed
 *          over band after band, the rows a band touches staying in cache.
 *   V      n-by-k dense double
 *   U      m-by-l dense double (only its height matters when ZtU is not
 *          asked for)
 *   ZV     m-by-k: Z*V, for the m-by-n matrix Z with z(p) at row I(p) of
 *          the column holding p
 *   ZtU    n-by-l: Z'*U
 *   A, B   m-by-d and n-by-d dense doubles, in place of z: z(p) is
 *          A(I(p), :) * B(j, :)' for the column j holding p, the plain sum
 *          over the d columns in order from +0, as sunwick forms it; the
 *          values are formed in the pass and never stored; with four
 *          inputs they are the result, z (nnz-by-1), and m and n are the
 *          heights of A and B
 *   y      nnz values: with seven inputs z(p) is y(p) minus the value of
 *          A*B' at p, one subtraction after the sum (the residual of data
 *          y against A*B'), again never stored
 *   zz     the sum of the squares of z: column after column, the sum of
 *          column j's squares added to the total, each column's taken over
 *          its positions in order from +0, sweep after sweep
 *
 * Every entry is a plain sum from +0 with no fused multiply-add, so results
 * are reproducible to the last bit: ZV(i, c) adds z(p)*V(j, c) over the
 * positions p of row i in the order of p, and ZtU(j, c) adds z(p)*U(I(p), c)
 * over the positions of column j in order, sweep after sweep.  Rows need
 * not increase within a column; a row listed twice in a column counts
 * twice.  Indices are truncated toward zero (I after subtracting 1).  All
 * counts are 32-bit.
 * Messages:
 *   "patmul: requires 4, 5, 6 or 7 inputs"
 *   "patmul: requires at most 3 outputs"
 *   "patmul: with 4 inputs, requires at most 1 output"
 *   "patmul: z, I, Jcol, V and U must be dense real double arrays"
 *   "patmul: A, B, I, Jcol, V and U must be dense real double arrays"
 *   "patmul: A, B, I, Jcol, V, U and y must be dense real double arrays"
 *   "patmul: A, B, I and Jcol must be dense real double arrays"
 *   "patmul: A and B must have the columns of each other, the rows of U and V"
 *   "patmul: A and B must have the same number of columns"
 *   "patmul: z and I not compatible"
 *   "patmul: y and I not compatible"
 *   "patmul: I must be a vector"
 *   "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)"
 *   "patmul: dimensions too large"
 *   "patmul: column offsets must rise from 0 to the number of entries"
 *   "patmul: row index out of range"
 */
#include "lowrank_mex.h"

#include <string.h>
#if defined(__linux__)
#include <unistd.h>
#endif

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

/* The rows of W one band holds: a quarter of the last-level cache, where
 * the system tells its size, and 8 MiB where it does not, so that while a
 * band is passed over, the rows its positions touch stay in cache.  Where
 * the rows fit in that share, there is one band: cutting the pass would
 * only break each column into stretches that start without their rows
 * fetched ahead. */
static Count bandRows(size_t width)
{
    size_t bytes = (size_t)8 << 20;
#if defined(_SC_LEVEL3_CACHE_SIZE)
    const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (cache > 0)
        bytes = (size_t)cache / 4;
#endif
    const size_t rows = bytes / ((width + (width == 0)) * sizeof(double));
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

/* Two doubles, one SSE2 register on every target: the sums go two
 * columns at a time, each lane still the plain sum of its own terms. */
typedef double Pair __attribute__((vector_size(16)));

static inline Pair load(const double *from)
{
    Pair pair;
    memcpy(&pair, from, sizeof pair);
    return pair;
}

static inline void store(double *to, Pair pair)
{
    memcpy(to, &pair, sizeof pair);
}

static inline Pair both(double x)
{
    return Pair{x, x};
}

/* Four doubles, one AVX2 register, on x86 processors that have it: the
 * same sums four columns (or four positions) at a time.  Not on Windows,
 * whose compilers do not keep 32-byte values on the stack aligned, and not
 * in the build that tests the two-lane kernel alone. */
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(PATMUL_PORTABLE)
#define PATMUL_AVX2 1
typedef double Quad __attribute__((vector_size(32)));

__attribute__((target("avx2"))) static inline Quad loadQuad(const double *from)
{
    Quad quad;
    memcpy(&quad, from, sizeof quad);
    return quad;
}

__attribute__((target("avx2"))) static inline void storeQuad(double *to, Quad quad)
{
    memcpy(to, &quad, sizeof quad);
}
#endif

/* Where a row of W keeps its parts: k sums of ZV, then l values of U
 * (none when U is the last l columns of A, which the row holds anyway),
 * then d values of A (none without A).  A column's row of V stands v
 * apart from the next one's: k, or d when V is the first k columns of B,
 * read from B's rows.  A column's row of T holds its l sums of Z'U and,
 * when squares is set, the sum of its values' squares after them: t apart.
 * y, when given, holds the values each sample of A*B' is subtracted from. */
struct Layout {
    size_t width, u, a, v, t;
    Count k, l, d;
    bool squares;
    const double *y;
};

/* x(q) = A(i_q, :) * b for the four rows a[q] of A, each the plain sum over
 * the columns in order from +0: two positions to a pair, the rows
 * transposed two columns at a time; or, wide, the four positions in one
 * vector, the rows transposed four columns at a time. */
#if PATMUL_AVX2
__attribute__((target("avx2"))) static inline void sampleFourWide(const double *const a[4], const double *b, Count d,
                                                                  double x[4])
{
    Count c = 0;
    Quad s = {0.0, 0.0, 0.0, 0.0};
    for (; c + 4 <= d; c += 4) {
        const Quad r0 = loadQuad(a[0] + c), r1 = loadQuad(a[1] + c);
        const Quad r2 = loadQuad(a[2] + c), r3 = loadQuad(a[3] + c);
        const Quad t0 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6), t1 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
        const Quad t2 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6), t3 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
        s = s + __builtin_shufflevector(t0, t2, 0, 1, 4, 5) * b[c];
        s = s + __builtin_shufflevector(t1, t3, 0, 1, 4, 5) * b[c + 1];
        s = s + __builtin_shufflevector(t0, t2, 2, 3, 6, 7) * b[c + 2];
        s = s + __builtin_shufflevector(t1, t3, 2, 3, 6, 7) * b[c + 3];
    }
    for (; c < d; ++c)
        s = s + Quad{a[0][c], a[1][c], a[2][c], a[3][c]} * b[c];
    x[0] = s[0], x[1] = s[1], x[2] = s[2], x[3] = s[3];
}

/* Four positions' sums of ZV, each row's k sums read, added to and written
 * back position after position, four columns at a time; returns the first
 * column left. */
__attribute__((target("avx2"))) static inline Count addRowsWide(double *const w[4], const double *v, const double x[4],
                                                                Count k)
{
    Count c = 0;
    for (; c + 4 <= k; c += 4) {
        const Quad vc = loadQuad(v + c);
        storeQuad(w[0] + c, loadQuad(w[0] + c) + x[0] * vc);
        storeQuad(w[1] + c, loadQuad(w[1] + c) + x[1] * vc);
        storeQuad(w[2] + c, loadQuad(w[2] + c) + x[2] * vc);
        storeQuad(w[3] + c, loadQuad(w[3] + c) + x[3] * vc);
    }
    return c;
}

/* One position's sums of ZV, w(c) + x*v(c), four columns at a time;
 * returns the first column left. */
__attribute__((target("avx2"))) static inline Count addRowWide(double *w, const double *v, double x, Count k)
{
    Count c = 0;
    for (; c + 4 <= k; c += 4)
        storeQuad(w + c, loadQuad(w + c) + x * loadQuad(v + c));
    return c;
}

/* The column's l sums of Z'U, four positions added in order to each, four
 * columns at a time; returns the first column left. */
__attribute__((target("avx2"))) static inline Count addColumnWide(double *t, const double *const u[4],
                                                                  const double x[4], Count l)
{
    Count c = 0;
    for (; c + 4 <= l; c += 4) {
        Quad s = loadQuad(t + c);
        s = s + x[0] * loadQuad(u[0] + c);
        s = s + x[1] * loadQuad(u[1] + c);
        s = s + x[2] * loadQuad(u[2] + c);
        s = s + x[3] * loadQuad(u[3] + c);
        storeQuad(t + c, s);
    }
    return c;
}
#endif

/* The plain sum of a(c)*b(c) over c in order from +0. */
static inline double dot(const double *a, const double *b, Count d)
{
    double s = 0.0;
    for (Count c = 0; c < d; ++c)
        s = s + a[c] * b[c];
    return s;
}

/* w(c) + x*v(c) into w(c) for the k columns. */
template <bool wide>
static inline void addToRow(double *w, const double *v, double x, Count k)
{
    Count c = 0;
#if PATMUL_AVX2
    if constexpr (wide)
        c = addRowWide(w, v, x, k);
#endif
    const Pair xx = both(x);
    for (; c + 2 <= k; c += 2)
        store(w + c, load(w + c) + xx * load(v + c));
    if (c < k)
        w[c] = w[c] + x * v[c];
}

/* t(c) + x(0)*u[0](c) + ... + x(3)*u[3](c) into t(c), added in that order,
 * for the l columns: four positions of one column added to its row of
 * Z'U. */
template <bool wide>
static inline void addFourToColumn(double *t, const double *const u[4], const double x[4], Count l)
{
    Count c = 0;
#if PATMUL_AVX2
    if constexpr (wide)
        c = addColumnWide(t, u, x, l);
#endif
    const Pair x0 = both(x[0]), x1 = both(x[1]), x2 = both(x[2]), x3 = both(x[3]);
    for (; c + 2 <= l; c += 2) {
        Pair s = load(t + c);
        s = s + x0 * load(u[0] + c);
        s = s + x1 * load(u[1] + c);
        s = s + x2 * load(u[2] + c);
        s = s + x3 * load(u[3] + c);
        store(t + c, s);
    }
    if (c < l)
        t[c] = t[c] + x[0] * u[0][c] + x[1] * u[1][c] + x[2] * u[2][c] + x[3] * u[3][c];
}

template <bool wide>
static inline void sampleFour(const double *const a[4], const double *b, Count d, double x[4])
{
#if PATMUL_AVX2
    if constexpr (wide) {
        sampleFourWide(a, b, d, x);
        return;
    }
#endif
    Count c = 0;
    Pair s01 = both(0.0), s23 = both(0.0);
    for (; c + 2 <= d; c += 2) {
        const Pair a0 = load(a[0] + c), a1 = load(a[1] + c), a2 = load(a[2] + c), a3 = load(a[3] + c);
        const Pair first = both(b[c]), second = both(b[c + 1]);
        s01 = s01 + __builtin_shufflevector(a0, a1, 0, 2) * first;
        s23 = s23 + __builtin_shufflevector(a2, a3, 0, 2) * first;
        s01 = s01 + __builtin_shufflevector(a0, a1, 1, 3) * second;
        s23 = s23 + __builtin_shufflevector(a2, a3, 1, 3) * second;
    }
    if (c < d) {
        s01 = s01 + Pair{a[0][c], a[1][c]} * both(b[c]);
        s23 = s23 + Pair{a[2][c], a[3][c]} * both(b[c]);
    }
    x[0] = s01[0], x[1] = s01[1], x[2] = s23[0], x[3] = s23[1];
}

/* Positions p .. e-1 of column j: each adds x(p) times the column's row v
 * of V to its row of ZV, and x(p) times its row of U to t, the column's
 * row of Z'U; x is z, or the column's row b of B times the position's row
 * of A, subtracted from y(p) when y is given; with squares, x(p)^2 goes to
 * the column's sum after its l sums.  A position touches one stretch of
 * memory, its row of W, rather than two or three.  Four positions go at a
 * time, so that the memory system fetches their four rows at once, and the
 * rows of positions a little further on (before ahead) are asked for in
 * advance; within the four, each sum still takes its terms in the order of
 * the positions (two positions of one row included: each pair of sums is
 * read, added to and written back position after position). */
template <bool wide>
static void addStretch(double *W, double *t, const double *z, const double *rows, const double *v, const double *b,
                       Count p, Count e, Count ahead, Count m, const Layout &row)
{
    const Count k = row.k, l = row.l;
    for (; e - p >= 4; p += 4) {
        askForLineAhead(rows + p, 1024);
        if (z)
            askForLineAhead(z + p, 1024);
        if (row.y)
            askForLineAhead(row.y + p, 1024);
        for (Count next = 0; next < 4 && prefetchDistance + next < ahead - p; ++next)
            fetchRow(rows, p + prefetchDistance + next, m, W, row.width);
        double *w[4];
        for (int q = 0; q < 4; ++q)
            w[q] = W + rowOf(rows, p + q, m) * row.width;
        double x[4];
        if (z) {
            memcpy(x, z + p, sizeof x);
        } else {
            const double *a[4] = {w[0] + row.a, w[1] + row.a, w[2] + row.a, w[3] + row.a};
            sampleFour<wide>(a, b, row.d, x);
            if (row.y)
                for (int q = 0; q < 4; ++q)
                    x[q] = row.y[p + q] - x[q];
        }
        if (row.squares)
            t[l] = t[l] + x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
        Count c = 0;
#if PATMUL_AVX2
        if constexpr (wide)
            c = addRowsWide(w, v, x, k);
#endif
        const Pair x0 = both(x[0]), x1 = both(x[1]), x2 = both(x[2]), x3 = both(x[3]);
        for (; c + 2 <= k; c += 2) {
            const Pair vc = load(v + c);
            store(w[0] + c, load(w[0] + c) + x0 * vc);
            store(w[1] + c, load(w[1] + c) + x1 * vc);
            store(w[2] + c, load(w[2] + c) + x2 * vc);
            store(w[3] + c, load(w[3] + c) + x3 * vc);
        }
        if (c < k)
            for (int q = 0; q < 4; ++q)
                w[q][c] = w[q][c] + x[q] * v[c];
        const double *const u[4] = {w[0] + row.u, w[1] + row.u, w[2] + row.u, w[3] + row.u};
        addFourToColumn<wide>(t, u, x, l);
    }
    for (; p < e; ++p) {
        double *w = W + rowOf(rows, p, m) * row.width;
        double x = z ? z[p] : dot(w + row.a, b, row.d);
        if (!z && row.y)
            x = row.y[p] - x;
        if (row.squares)
            t[l] = t[l] + x * x;
        addToRow<wide>(w, v, x, k);
        addToRow<wide>(t, w + row.u, x, l);
    }
}

/* Positions p .. e-1 of the column whose row of B is b: x(p) is the
 * position's row of A (the first d values of its row of W) times b, four
 * positions at a time with the rows of those further on asked for ahead,
 * as in addStretch. */
template <bool wide>
static void sampleStretch(double *x, const double *W, const double *rows, const double *b, Count p, Count e,
                          Count ahead, Count m, const Layout &row)
{
    for (; e - p >= 4; p += 4) {
        askForLineAhead(rows + p, 1024);
        for (Count next = 0; next < 4 && prefetchDistance + next < ahead - p; ++next)
            fetchRow(rows, p + prefetchDistance + next, m, W, row.width);
        const double *a[4];
        for (int q = 0; q < 4; ++q)
            a[q] = W + rowOf(rows, p + q, m) * row.width + row.a;
        sampleFour<wide>(a, b, row.d, x + p);
    }
    for (; p < e; ++p)
        x[p] = dot(W + rowOf(rows, p, m) * row.width + row.a, b, row.d);
}

/* Positions p .. e-1 of column j: into x when the pass only samples A*B'
 * (x not null), into the sums otherwise. */
template <bool wide>
static inline void passStretch(double *x, double *W, double *T, const double *z, const double *rows,
                               const double *Vt, const double *Bt, Count j, Count p, Count e, Count ahead, Count m,
                               const Layout &row)
{
    if (x)
        sampleStretch<wide>(x, W, rows, Bt + (size_t)j * row.d, p, e, ahead, m, row);
    else
        addStretch<wide>(W, T + (size_t)j * row.t, z, rows, Vt + (size_t)j * row.v, Bt + (size_t)j * row.d, p, e,
                         ahead, m, row);
}

/* The pass.  A pattern in sweeps goes sweep after sweep, each column
 * whole: the caller has cut it so that a sweep's rows stay in cache.
 * Otherwise, when W is larger than a band and every column's rows rise,
 * it goes band of rows by band: each column gives the stretch of its
 * positions that falls in the band (cursor keeps where the next one
 * starts).  A sum still takes its terms in the order of the positions: a
 * row's positions all lie in one band, where the columns come in order,
 * and a column's stretches come band after band, in the order of its
 * rows.  Otherwise it is one band, each column whole.  T holds Z'U row by
 * row, from +0. */
template <bool wide>
static void multiply(double *W, double *T, double *x, Count *cursor, const double *z, const double *rows,
                     const double *offsets, const double *Vt, const double *Bt, Count m, Count n, Count sweeps,
                     const Layout &row, Count nnz)
{
    if (sweeps > 1) {
        for (Count c = 0, j = 0; c < sweeps * n; ++c, j = j + 1 < n ? j + 1 : 0)
            passStretch<wide>(x, W, T, z, rows, Vt, Bt, j, (Count)offsets[c], (Count)offsets[c + 1], nnz, m, row);
        return;
    }
    const Count most = bandRows(row.width);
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
            passStretch<wide>(x, W, T, z, rows, Vt, Bt, j, cursor[j], e, banded ? e : nnz, m, row);
            cursor[j] = e;
        }
        start = end;
    } while (start < m);
}

#if PATMUL_AVX2
__attribute__((target("avx2"), flatten)) static void multiplyAvx2(double *W, double *T, double *x, Count *cursor,
                                                                  const double *z, const double *rows,
                                                                  const double *offsets, const double *Vt,
                                                                  const double *Bt, Count m, Count n, Count sweeps,
                                                                  const Layout &row, Count nnz)
{
    multiply<true>(W, T, x, cursor, z, rows, offsets, Vt, Bt, m, n, sweeps, row, nnz);
}
#endif

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < 4 || nrhs > 7)
        reportError("patmul:inputCount", "patmul: requires 4, 5, 6 or 7 inputs");
    if (nlhs > 3)
        reportError("patmul:outputCount", "patmul: requires at most 3 outputs");
    /* With four inputs the values of A*B' at the pattern are the result;
     * with six they are Z's values, and with seven Z's values are y minus
     * them. */
    const bool values = nrhs == 4, sampled = nrhs != 5, residual = nrhs == 7;
    if (values && nlhs > 1)
        reportError("patmul:outputCount", "patmul: with 4 inputs, requires at most 1 output");
    const mxArray *A = sampled ? prhs[0] : NULL, *B = sampled ? prhs[1] : NULL;
    const mxArray *z = sampled ? NULL : prhs[0], *I = prhs[sampled ? 2 : 1], *Jcol = prhs[sampled ? 3 : 2];
    const int last = residual ? 5 : nrhs - 1;
    const mxArray *V = values ? NULL : prhs[last - 1], *U = values ? NULL : prhs[last];
    const mxArray *y = residual ? prhs[6] : NULL;
    for (int input = 0; input < nrhs; ++input)
        if (!denseRealDouble(prhs[input]))
            reportError("patmul:notDouble",
                        values     ? "patmul: A, B, I and Jcol must be dense real double arrays"
                        : residual ? "patmul: A, B, I, Jcol, V, U and y must be dense real double arrays"
                        : sampled  ? "patmul: A, B, I, Jcol, V and U must be dense real double arrays"
                                   : "patmul: z, I, Jcol, V and U must be dense real double arrays");
    const HostSize count = mxGetNumberOfElements(I);
    if (values) {
        if (mxGetN(A) != mxGetN(B))
            reportError("patmul:incompatibleAB", "patmul: A and B must have the same number of columns");
        if (count > 0 && lengthOf(I) != count)
            reportError("patmul:incompatibleZI", "patmul: I must be a vector");
    } else if (sampled) {
        if (mxGetN(A) != mxGetN(B) || mxGetM(A) != mxGetM(U) || mxGetM(B) != mxGetM(V))
            reportError("patmul:incompatibleAB",
                        "patmul: A and B must have the columns of each other, the rows of U and V");
        if (count > 0 && lengthOf(I) != count)
            reportError("patmul:incompatibleZI", "patmul: I must be a vector");
        if (residual && (mxGetNumberOfElements(y) != count || (count > 0 && lengthOf(y) != count)))
            reportError("patmul:incompatibleZI", "patmul: y and I not compatible");
    } else if (mxGetNumberOfElements(z) != count || (count > 0 && lengthOf(I) != count) ||
               (count > 0 && lengthOf(z) != count)) {
        reportError("patmul:incompatibleZI", "patmul: z and I not compatible");
    }
    /* n columns, and s sweeps over them: Jcol holds s*n+1 offsets. */
    const HostSize columnCount = values ? mxGetM(B) : mxGetM(V), offsetCount = lengthOf(Jcol);
    if (mxGetNumberOfElements(Jcol) != offsetCount || offsetCount == 0 ||
        (columnCount == 0 ? offsetCount != 1 : offsetCount == 1 || (offsetCount - 1) % columnCount != 0))
        reportError("patmul:incompatibleJcol",
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    const HostSize rowCount = values ? mxGetM(A) : mxGetM(U);
    const HostSize sizes[7] = {count,         columnCount, offsetCount, values ? 0 : mxGetN(V), rowCount,
                               values ? 0 : mxGetN(U), sampled ? mxGetN(A) : 0};
    for (HostSize size : sizes)
        if (size >= (HostSize)countLimit)
            reportError("patmul:tooLarge", "patmul: dimensions too large");
    const Count nnz = (Count)count, n = (Count)columnCount, m = (Count)rowCount;
    const Count sweeps = n == 0 ? 1 : (Count)((offsetCount - 1) / columnCount);
    const Count k = values ? 0 : (Count)mxGetN(V), l = nlhs >= 2 ? (Count)mxGetN(U) : 0;
    const Count d = sampled ? (Count)mxGetN(A) : 0;
    if (!fitsInMemory(n, (size_t)k) || !fitsInMemory(n, (size_t)l + 1) || !fitsInMemory(n, (size_t)d) ||
        !fitsInMemory(m, (size_t)k + l + d))
        reportError("patmul:tooLarge", "patmul: dimensions too large");
    /* U as A's last columns, bit for bit, is read from A's part of a row. */
    const bool shared = m > 0 && l > 0 && l <= d &&
                        memcmp(mxGetPr(A) + (size_t)(d - l) * m, mxGetPr(U), (size_t)m * l * sizeof(double)) == 0;
    /* and V as B's first columns, from B's rows */
    const bool sharedV = n > 0 && k > 0 && k <= d &&
                         memcmp(mxGetPr(B), mxGetPr(V), (size_t)n * k * sizeof(double)) == 0;
    Layout row;
    row.k = k, row.l = l, row.d = d;
    row.a = (size_t)k + (shared ? 0 : l);
    row.u = shared ? row.a + d - l : (size_t)k;
    row.width = row.a + d;
    row.v = sharedV ? (size_t)d : (size_t)k;
    row.squares = nlhs == 3;
    row.t = (size_t)l + row.squares;
    row.y = residual ? mxGetPr(y) : NULL;

    /* The offsets first, so that the pass only reads positions that exist. */
    const double *offsets = mxGetPr(Jcol);
    Count previous = 0;
    for (Count c = 0; c <= sweeps * n; ++c) {
        const double offset = offsets[c];
        if (!truncatesBelow(offset, c == 0 ? 1.0 : (double)nnz + 1.0) || (Count)offset < previous)
            reportError("patmul:badOffsets", "patmul: column offsets must rise from 0 to the number of entries");
        previous = (Count)offset;
    }
    if (previous != nnz)
        reportError("patmul:badOffsets", "patmul: column offsets must rise from 0 to the number of entries");

    /* W's sums start at zero; its values of U and A are written over. */
    double *Vt = (double *)unzeroedScratch(sharedV ? 1 : (size_t)n * k + 1, sizeof(double));
    double *Bt = (double *)unzeroedScratch((size_t)n * d + 1, sizeof(double));
    double *W = (double *)mxCalloc((size_t)m * row.width + 1, sizeof(double));
    double *T = (double *)mxCalloc((size_t)n * row.t + 1, sizeof(double));
    Count *cursor = (Count *)unzeroedScratch((size_t)n + 1, sizeof(Count));
    if (!sharedV)
        toRows(Vt, k, values ? NULL : mxGetPr(V), n, k);
    if (!shared && l > 0)
        toRows(W + row.u, row.width, mxGetPr(U), m, l);
    if (sampled) {
        toRows(Bt, d, mxGetPr(B), n, d);
        toRows(W + row.a, row.width, mxGetPr(A), m, d);
    }
    plhs[0] = mxCreateDoubleMatrix(values ? count : (HostSize)m, values ? 1 : (HostSize)k, mxREAL);
    if (nlhs >= 2)
        plhs[1] = mxCreateDoubleMatrix((HostSize)n, (HostSize)l, mxREAL);
    /* the widest kernel this processor runs */
    void (*pass)(double *, double *, double *, Count *, const double *, const double *, const double *,
                 const double *, const double *, Count, Count, Count, const Layout &, Count) = multiply<false>;
#if PATMUL_AVX2
    if (__builtin_cpu_supports("avx2"))
        pass = multiplyAvx2;
#endif
    pass(W, T, values ? mxGetPr(plhs[0]) : NULL, cursor, sampled ? NULL : mxGetPr(z), mxGetPr(I), offsets,
         sharedV ? Bt : Vt, Bt, m, n, sweeps, row, nnz);
    if (!values)
        fromRows(mxGetPr(plhs[0]), W, row.width, m, k);
    if (nlhs >= 2)
        fromRows(mxGetPr(plhs[1]), T, row.t, n, l);
    if (nlhs == 3) {
        double squares = 0.0;
        for (Count j = 0; j < n; ++j)
            squares = squares + T[(size_t)j * row.t + l];
        plhs[2] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[2]) = squares;
    }
    mxFree(cursor);
    mxFree(T);
    mxFree(W);
    mxFree(Bt);
    mxFree(Vt);
}
