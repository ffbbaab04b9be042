/* sunwick: the entries of U*V' at the positions of a compressed-column
 * pattern, without forming the product.
 *
 *   x = sunwick(U, V, I, Jcol)
 *
 *   U      m-by-k dense double
 *   V      n-by-k dense double
 *   I      1-based row of each sampled position, column after column (a row
 *          or column vector of nnz doubles)
 *   Jcol   0-based column pointers into I (ncols+1 doubles): the positions of
 *          pattern column j are Jcol(j+1) .. Jcol(j+2)-1, and pattern column j
 *          pairs with row j+1 of V
 *   x      nnz-by-1: x(p) = U(I(p),:) * V(j,:)' for the column j holding p;
 *          0 where no column holds p.  Every entry is the plain sum over
 *          d = 1..k in that order, starting from +0, with no fused
 *          multiply-add, so results are reproducible to the last bit.
 *
 * Indices are truncated toward zero (I after subtracting 1); a column
 * whose pointers do not rise is empty wherever they lie.  All counts are
 * 32-bit.  Messages:
 *   "Tessmark: requires 4 inputs"
 *   "Tessmark: requires 1 output"
 *   "Tessmark: U must be dense"
 *   "Tessmark: U,V not compatible"
 *   "Tessmark: V must be dense"
 *   "Tessmark: U and V must be double"
 *   "Tessmark: I and Jcol must be dense double vectors"
 *   "Tessmark: dimensions too large"
 *   "Tessmark: more pattern columns than rows of V"
 *   "Tessmark: column pointer out of range"
 *   "Tessmark: row index out of range"
 *
 * How the kernel is written, and how a new one follows it: the loop over
 * a column's positions (sampleColumnIn) is written once, as a template
 * over a width.  A width is a struct that names its vector type (Vec; the
 * eight lanes of a step fill one or more), how many elements of a row one
 * transposition reads (block), and the two things an instruction set does
 * its own way: indices into offsets of rows, and rows into lanes.
 * Portable gives plain versions of both; a wider width derives from a
 * narrower one and replaces what its instructions do faster.  Each
 * width's instance is one function compiled for its instruction set
 * (target and flatten, which inlines the width's helpers into it), and the
 * widest the processor runs is chosen at run time.
 */
#include "lowrank_mex.h"

#include <string.h>

typedef int32_t Count;
static const double countLimit = 2147483648.0; /* 2^31 */

/* A host dimension as a 32-bit count, or -1 when it does not fit. */
static Count narrowed(HostSize size)
{
    return size < (HostSize)countLimit ? (Count)size : -1;
}

/* The 0-based row of a 1-based index, or reports it when outside 0..m-1. */
static inline Count rowOf(double index, Count m)
{
    const double row = index - 1.0;
    if (!truncatesBelow(row, m))
        reportError("sunwick:rowOutOfRange", "Tessmark: row index out of range");
    return (Count)row;
}

/* A column pointer truncated toward zero, or reports it when that cannot be
 * formed: NaN, or a number outside the 32-bit range. */
static inline Count pointerOf(double pointer)
{
    if (!truncatesToInt32(pointer))
        reportError("sunwick:pointerOutOfRange", "Tessmark: column pointer out of range");
    return (Count)pointer;
}

/* What the kernel reads and writes besides a column's range of positions. */
struct Pattern {
    double *result;
    const double *I, *Ut, *Vrow;
    Count readable, m, k;
};

/* A step is eight positions, one lane each.  The rows are fetched two
 * steps ahead of the sums, or one once they are longer than 64 elements
 * (512 bytes), where two steps ask for more lines at once than the memory
 * system serves without delay. */
enum { lanes = 8, farthestAhead = 2 * lanes };

/* Row t of a step as Ut plus its offset, read from memory at each load:
 * eight row pointers formed for a single block leave too few general
 * registers, and the compiler then parks them in vector registers, each
 * move costing the shuffle unit a slot. */
struct RowsAt {
    const double *base;
    const Count *offset;
    const double *operator[](int t) const { return base + offset[t]; }
};

/* The entries of positions start..end-1 of one pattern column, eight at a
 * time.  Each step converts and checks the indices of the step the
 * look-ahead distance on and keeps their offsets for when that step comes
 * (a column's first steps convert their own).  It asks for the first line
 * of each of those rows after its own sums, when the offsets just stored
 * are read back without waiting for the store, or before them when those
 * rows are only one step on; their other lines are asked for one at a
 * time, as the same line of the current rows is read, so that the
 * requests do not all wait for the memory system at once.  When one of a
 * step's indices is bad, a check one at a time reports the first.  The
 * rows are read Width::block elements at a time and turned into lanes;
 * every lane adds its k products in order from +0, a multiply and a
 * separate add. */
template <class Width>
static inline void sampleColumnIn(const Pattern &s, Count start, Count end)
{
    typedef typename Width::Vec Vec;
    enum { block = Width::block, parts = lanes * sizeof(double) / sizeof(Vec) };
    const Count k = s.k, distance = k > 64 ? lanes : farthestAhead;
    const int slots = distance / lanes + 1;
    Count offsets[farthestAhead / lanes + 1][lanes];
    unsigned valid[farthestAhead / lanes + 1];
    for (Count p = start, slot = 0; p < end; p = end - p > lanes ? p + lanes : end) {
        const Count width = end - p < lanes ? end - p : lanes;
        const int later = slot == 0 ? slots - 1 : slot - 1;
        valid[later] = Width::offsetsOf(s, p, distance, offsets[later]);
        auto askForRows = [&] {
            for (int t = 0; t < lanes; ++t)
                __builtin_prefetch(s.Ut + offsets[later][t]);
        };
        /* the lines of I and of the result a kilobyte on: the memory
         * system's own detection of these two streams falls behind while
         * the requests for rows keep it busy */
        askForLineAhead(s.I + p, 1024);
        askForLineAhead(s.result + p, 1024);
        if (p - start < distance)
            valid[slot] = Width::offsetsOf(s, p, 0, offsets[slot]);
        if ((~valid[slot] & ((1u << width) - 1)) != 0)
            for (Count t = 0; t < width; ++t)
                rowOf(s.I[p + t], s.m);
        Vec sum[parts] = {};
        /* whole blocks with a count the compiler knows, then what is left */
        auto addRows = [&](const auto &u, const auto &next) {
            auto addBlock = [&](Count d, int count) {
                Vec column[block][parts];
                if (d % 8 == 0 && d > 0)
                    for (int t = 0; t < lanes; ++t)
                        __builtin_prefetch(next[t] + d);
                Width::transposed(u, d, count, column);
                for (int e = 0; e < count; ++e)
                    for (int h = 0; h < parts; ++h)
                        sum[h] = sum[h] + s.Vrow[d + e] * column[e][h];
            };
            Count d = 0;
            for (; k - d >= block; d += block)
                addBlock(d, block);
            if (d < k)
                addBlock(d, k - d);
        };
        /* a row of one block is read where its offset lies; longer rows
         * through pointers, formed once and kept across the blocks */
        if (k <= block) {
            addRows(RowsAt{s.Ut, offsets[slot]}, RowsAt{s.Ut, offsets[later]});
            askForRows();
        } else {
            const double *u[lanes], *next[lanes];
            for (int t = 0; t < lanes; ++t) {
                u[t] = s.Ut + offsets[slot][t];
                next[t] = s.Ut + offsets[later][t];
            }
            if (distance == lanes)
                askForRows();
            addRows(u, next);
            if (distance > lanes)
                askForRows();
        }
        double lane[lanes];
        memcpy(width == lanes ? s.result + p : lane, sum, sizeof sum);
        if (width < lanes)
            memcpy(s.result + p, lane, width * sizeof(double));
        slot = slot == slots - 1 ? 0 : slot + 1;
    }
}

/* The width every processor runs: the lanes in pairs, one element of a
 * row at a time. */
struct Portable {
    enum { block = 1 };
    typedef double Vec __attribute__((vector_size(16)));
    /* The offsets in Ut of the rows that positions p + ahead .. p + ahead
     * + 7 name, and the mask of the lanes whose index names a row in
     * 0..m-1; the others, and positions from readable on, get offset 0 and
     * are left to the check that reports them when their step is reached.
     * Counted from p, so that no sum of positions can overflow. */
    static unsigned offsetsOf(const Pattern &s, Count p, Count ahead, Count offsets[lanes])
    {
        unsigned valid = 0;
        for (int t = 0; t < lanes; ++t) {
            const double row = ahead + t < s.readable - p ? s.I[p + ahead + t] - 1.0 : -1.0;
            const bool inside = truncatesBelow(row, s.m);
            valid |= (unsigned)inside << t;
            offsets[t] = inside ? (Count)row * s.k : 0;
        }
        return valid;
    }
    /* Elements d .. d+count-1 of the eight rows as count columns of lanes,
     * lane t of column e being u[t][d + e], gathered through memory. */
    template <class Rows, class Lanes, int parts>
    static void transposed(const Rows &u, Count d, int count, Lanes column[][parts])
    {
        for (int e = 0; e < count; ++e) {
            double lane[lanes];
            for (int t = 0; t < lanes; ++t)
                lane[t] = u[t][d + e];
            memcpy(column[e], lane, sizeof lane);
        }
    }
};

static void sampleColumnPortable(const Pattern &s, Count start, Count end)
{
    sampleColumnIn<Portable>(s, start, end);
}

/* Vector widths chosen at run time on x86 processors that have them.  Not
 * on Windows, where the compiler does not align the stack for AVX spills,
 * and not in the build that tests the portable width alone. */
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(SUNWICK_PORTABLE)
#define SUNWICK_AVX2 1
#include <immintrin.h>

/* AVX2: the lanes as two vectors of four; each half's four rows are read
 * four elements at a time and transposed in registers. */
struct Avx2 : Portable {
    enum { block = 4 };
    typedef __m256d Vec;
    /* Eight indices converted and checked together, once all eight lie
     * before readable: one at a time, the conversion would cost more than
     * the sums of rows of a block or two. */
    __attribute__((target("avx2"))) static unsigned offsetsOf(const Pattern &s, Count p, Count ahead,
                                                              Count offsets[lanes])
    {
        if (s.readable - p - ahead < lanes)
            return Portable::offsetsOf(s, p, ahead, offsets);
        const __m256d limit = _mm256_set1_pd(s.m > 0 ? (double)s.m : -1.0);
        unsigned valid = 0;
        for (int h = 0; h < 2; ++h) {
            const __m256d row = _mm256_sub_pd(_mm256_loadu_pd(s.I + p + ahead + 4 * h), _mm256_set1_pd(1.0));
            const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(row, _mm256_set1_pd(-1.0), _CMP_GT_OQ),
                                                 _mm256_cmp_pd(row, limit, _CMP_LT_OQ));
            valid |= (unsigned)_mm256_movemask_pd(inside) << (4 * h);
            const __m128i rows = _mm256_cvttpd_epi32(_mm256_and_pd(inside, row));
            _mm_storeu_si128((__m128i *)(offsets + 4 * h), _mm_mullo_epi32(rows, _mm_set1_epi32(s.k)));
        }
        return valid;
    }
    template <class Rows>
    __attribute__((target("avx2"))) static void transposed(const Rows &u, Count d, int count, Vec column[][2])
    {
        for (int e = 0; e < count && count < block; ++e)
            for (int h = 0; h < 2; ++h)
                column[e][h] = _mm256_set_pd(u[4 * h + 3][d + e], u[4 * h + 2][d + e], u[4 * h + 1][d + e], u[4 * h][d + e]);
        for (int h = 0; h < 2 && count == block; ++h) {
            const __m256d r0 = _mm256_loadu_pd(u[4 * h] + d), r1 = _mm256_loadu_pd(u[4 * h + 1] + d);
            const __m256d r2 = _mm256_loadu_pd(u[4 * h + 2] + d), r3 = _mm256_loadu_pd(u[4 * h + 3] + d);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            column[0][h] = _mm256_permute2f128_pd(t0, t2, 0x20);
            column[1][h] = _mm256_permute2f128_pd(t1, t3, 0x20);
            column[2][h] = _mm256_permute2f128_pd(t0, t2, 0x31);
            column[3][h] = _mm256_permute2f128_pd(t1, t3, 0x31);
        }
    }
};

__attribute__((target("avx2"), flatten)) static void sampleColumnAvx2(const Pattern &s, Count start, Count end)
{
    sampleColumnIn<Avx2>(s, start, end);
}

/* AVX-512 as well on 64-bit processors that have it: the lanes as one
 * vector, and rows read eight elements at a time, the last few of a row
 * through a mask that reads nothing beyond it. */
#if defined(__x86_64__) && !defined(SUNWICK_NO_AVX512)
#define SUNWICK_AVX512 1
/* GCC 12's shuffle intrinsics start from a deliberately undefined vector,
 * which its own uninitialised-use analysis then reports. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct Avx512 : Avx2 {
    enum { block = 8 };
    typedef __m512d Vec;
    /* Rows i and i+4 are put side by side, their elements 0..3 in one
     * vector and 4..7 in another; then rows 2i and 2i+1 are interleaved;
     * then each column's four pairs of lanes are gathered.  For a whole
     * block the first round is done by the loads, half a row at a time,
     * which leaves the shuffle unit two rounds instead of three. */
    template <class Rows>
    __attribute__((target("avx512f"))) static void transposed(const Rows &u, Count d, int count, Vec column[][1])
    {
        const __m512i pairsLow = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i pairsHigh = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        const __mmask8 within = (__mmask8)((1u << count) - 1);
        __m512d halves[8], pairs[8];
        for (int i = 0; i < 4; ++i)
            if (count == block) {
                halves[i] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(u[i] + d)),
                                               _mm256_loadu_pd(u[i + 4] + d), 1);
                halves[i + 4] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(u[i] + d + 4)),
                                                   _mm256_loadu_pd(u[i + 4] + d + 4), 1);
            } else {
                const __m512d top = _mm512_maskz_loadu_pd(within, u[i] + d);
                const __m512d bottom = _mm512_maskz_loadu_pd(within, u[i + 4] + d);
                halves[i] = _mm512_shuffle_f64x2(top, bottom, 0x44);
                halves[i + 4] = _mm512_shuffle_f64x2(top, bottom, 0xee);
            }
        for (int i = 0; i < 4; ++i) {
            pairs[2 * i] = _mm512_unpacklo_pd(halves[2 * i], halves[2 * i + 1]);
            pairs[2 * i + 1] = _mm512_unpackhi_pd(halves[2 * i], halves[2 * i + 1]);
        }
        for (int h = 0; h < 2; ++h) {
            const __m512d *of = pairs + 4 * h;
            column[4 * h][0] = _mm512_permutex2var_pd(of[0], pairsLow, of[2]);
            column[4 * h + 1][0] = _mm512_permutex2var_pd(of[1], pairsLow, of[3]);
            column[4 * h + 2][0] = _mm512_permutex2var_pd(of[0], pairsHigh, of[2]);
            column[4 * h + 3][0] = _mm512_permutex2var_pd(of[1], pairsHigh, of[3]);
        }
    }
};

__attribute__((target("avx512f"), flatten)) static void sampleColumnAvx512(const Pattern &s, Count start, Count end)
{
    sampleColumnIn<Avx512>(s, start, end);
}
#pragma GCC diagnostic pop
#endif
#endif
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs != 4)
        reportError("sunwick:inputCount", "Tessmark: requires 4 inputs");
    if (nlhs != 1)
        reportError("sunwick:outputCount", "Tessmark: requires 1 output");

    const mxArray *U = prhs[0], *V = prhs[1], *I = prhs[2], *Jcol = prhs[3];
    const Count m = (Count)mxGetM(U), k = (Count)mxGetN(U);
    if (mxIsSparse(U))
        reportError("sunwick:sparseU", "Tessmark: U must be dense");
    const Count n = (Count)mxGetM(V);
    if (mxGetN(V) != (HostSize)k)
        reportError("sunwick:incompatible", "Tessmark: U,V not compatible");
    if (mxIsSparse(V))
        reportError("sunwick:sparseV", "Tessmark: V must be dense");

    if (!mxIsDouble(U) || !mxIsDouble(V))
        reportError("sunwick:notDouble", "Tessmark: U and V must be double");
    if (!mxIsDouble(I) || mxIsSparse(I) || !mxIsDouble(Jcol) || mxIsSparse(Jcol))
        reportError("sunwick:badPattern", "Tessmark: I and Jcol must be dense double vectors");

    /* Every count in 32 bits; the pattern's lengths are the larger
     * dimensions of I and Jcol, so row and column vectors both serve. */
    const HostSize iRows = mxGetM(I), iColumns = mxGetN(I);
    const HostSize jRows = mxGetM(Jcol), jColumns = mxGetN(Jcol);
    const Count nnz = narrowed(iRows > iColumns ? iRows : iColumns);
    const Count pointers = narrowed(jRows > jColumns ? jRows : jColumns);
    int64_t mk = (int64_t)m * k;
    if (narrowed(mxGetM(U)) < 0 || narrowed(mxGetN(U)) < 0 || narrowed(mxGetM(V)) < 0 || nnz < 0 ||
        pointers < 0 || mk >= (int64_t)countLimit)
        reportError("sunwick:tooLarge", "Tessmark: dimensions too large");
    const Count ncols = pointers - 1;
    if (ncols > n)
        reportError("sunwick:tooManyColumns", "Tessmark: more pattern columns than rows of V");
    /* A pointer vector with a zero dimension has no entries to read. */
    if (ncols > 0 && mxGetNumberOfElements(Jcol) == 0)
        reportError("sunwick:badPattern", "Tessmark: I and Jcol must be dense double vectors");
    /* Positions that can be read: none when I has a zero dimension. */
    const Count readable = mxGetNumberOfElements(I) == 0 ? 0 : nnz;

    plhs[0] = mxCreateDoubleMatrix((HostSize)nnz, 1, mxREAL);
    double *result = mxGetPr(plhs[0]);
    /* Both scratch blocks are written before they are read: Vrow for every
     * column, Ut whole by the transposition. */
    double *Vrow = (double *)unzeroedScratch((size_t)k, sizeof(double));
    /* Ut starts on a 64-byte boundary, which the host's blocks need not:
     * when k is a multiple of 8, each row then spans k/8 cache lines and
     * not one more. */
    double *UtBlock = (double *)unzeroedScratch((size_t)mk + 8, sizeof(double));
    double *Ut = (double *)(((uintptr_t)UtBlock + 63) & ~(uintptr_t)63);

    /* U's rows made contiguous once, so that each entry reads one row; a U
     * without columns has nothing to copy, however many rows it has. */
    const double *u = mxGetPr(U);
    for (Count i = 0; i < m && k > 0; ++i) {
        /* Once every eight rows, the line 64 rows on of each of U's
         * columns is asked for: the memory system's own detection of
         * streams follows fewer streams than U can have columns. */
        if (i % 8 == 0)
            for (Count d = 0; d < k; ++d)
                askForLineAhead(u + i + (size_t)d * m, 512);
        for (Count d = 0; d < k; ++d)
            Ut[(size_t)i * k + d] = u[i + (size_t)d * m];
    }

    const double *v = mxGetPr(V), *columnPointers = mxGetPr(Jcol);
    const Pattern pattern = {result, mxGetPr(I), Ut, Vrow, readable, m, k};
    /* the widest width this processor and its operating system run */
    void (*sampleColumn)(const Pattern &, Count, Count) = sampleColumnPortable;
#if SUNWICK_AVX2
    if (__builtin_cpu_supports("avx2"))
        sampleColumn = sampleColumnAvx2;
#endif
#if SUNWICK_AVX512
    if (__builtin_cpu_supports("avx512f"))
        sampleColumn = sampleColumnAvx512;
#endif
    for (Count j = 0; j < ncols; ++j) {
        /* Once every eight pattern columns, the next cache line of each of
         * V's columns is asked for, so that the gathers of the rows that
         * follow find it, and its page, at hand: the sums between evict
         * both. */
        if (j % 8 == 0 && n - j > 8)
            for (Count d = 0; d < k; ++d)
                __builtin_prefetch(v + j + 8 + (size_t)d * n);
        for (Count d = 0; d < k; ++d)
            Vrow[d] = v[j + (size_t)d * n];
        /* Only a range with positions must lie within I. */
        const Count start = pointerOf(columnPointers[j]);
        const Count end = pointerOf(columnPointers[j + 1]);
        if (start < end) {
            if (start < 0 || end > readable)
                reportError("sunwick:pointerOutOfRange", "Tessmark: column pointer out of range");
            sampleColumn(pattern, start, end);
        }
    }
}
