#include "support.h"

#include <algorithm>
#include <random>

using harness::Array;
using harness::Outcome;

namespace {

/* The module, and the same source built with its two-lane kernel alone,
 * so that both kernels are tested on a processor that would run only the
 * wider (each() calls both). */
class Patmul : public ToolTest {
protected:
    Patmul()
        : ToolTest("patmul"),
          portable(std::string(LOWRANK_TEST_MODULE_DIR) + "/patmul_portable." + LOWRANK_EXTENSION)
    {
    }
    std::vector<Outcome> each(int nlhs, const std::vector<const mxArray *> &args)
    {
        std::vector<Outcome> outcomes;
        outcomes.push_back(module.call(nlhs, args));
        outcomes.push_back(portable.call(nlhs, args));
        return outcomes;
    }
    harness::Module portable;
};

/* A pattern of n columns over m rows: each column a few positions in
 * random order, a row now and then listed twice; or, sorted, up to 40
 * distinct rows increasing down each column, as a sparse matrix has them.
 * With sweeps, the columns come that many times over (offsets holds
 * sweeps*n+1 offsets). */
struct Pattern {
    std::vector<double> rows, offsets{0};
};

Pattern randomPattern(size_t m, size_t n, std::mt19937_64 &generator, bool sorted = false, size_t sweeps = 1)
{
    std::uniform_int_distribution<size_t> row(1, m), length(0, sorted ? 40 : 5);
    Pattern pattern;
    for (size_t j = 0; j < sweeps * n; ++j) {
        const size_t first = pattern.rows.size();
        for (size_t count = length(generator); count > 0; --count)
            pattern.rows.push_back(double(row(generator)));
        if (sorted) {
            std::sort(pattern.rows.begin() + first, pattern.rows.end());
            pattern.rows.erase(std::unique(pattern.rows.begin() + first, pattern.rows.end()), pattern.rows.end());
        }
        pattern.offsets.push_back(double(pattern.rows.size()));
    }
    return pattern;
}

/* Z*V straight from its definition: entry (i, c) sums z(p) * V(j, c) over
 * the positions p of row i, in increasing p, from +0. */
std::vector<double> referenceZV(const std::vector<double> &z, const Pattern &pattern, const std::vector<double> &V,
                                size_t m, size_t n, size_t k)
{
    std::vector<double> result(m * k, 0.0);
    for (size_t column = 0; column + 1 < pattern.offsets.size(); ++column)
        for (size_t p = size_t(pattern.offsets[column]), j = column % n; p < size_t(pattern.offsets[column + 1]); ++p)
            for (size_t c = 0; c < k; ++c) {
                volatile double product = z[p] * V[j + c * n];   /* volatile: no contraction */
                double &s = result[size_t(pattern.rows[p]) - 1 + c * m];
                s = s + product;
            }
    return result;
}

/* Z'*U the same way: entry (j, c) sums z(p) * U(I(p), c) over column j,
 * sweep after sweep. */
std::vector<double> referenceZtU(const std::vector<double> &z, const Pattern &pattern, const std::vector<double> &U,
                                 size_t m, size_t n, size_t l)
{
    std::vector<double> result(n * l, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (size_t c = 0; c < l; ++c) {
            volatile double s = 0.0;
            for (size_t column = j; column + 1 < pattern.offsets.size(); column += n)
                for (size_t p = size_t(pattern.offsets[column]); p < size_t(pattern.offsets[column + 1]); ++p) {
                    volatile double product = z[p] * U[size_t(pattern.rows[p]) - 1 + c * m];
                    s = s + product;
                }
            result[j + c * n] = s;
        }
    return result;
}

/* The sum of the squares of z: each column's over its positions in order,
 * sweep after sweep, from +0, and those sums added column after column. */
double referenceSquares(const std::vector<double> &z, const Pattern &pattern, size_t n)
{
    volatile double total = 0.0;
    for (size_t j = 0; j < n; ++j) {
        volatile double s = 0.0;
        for (size_t column = j; column + 1 < pattern.offsets.size(); column += n)
            for (size_t p = size_t(pattern.offsets[column]); p < size_t(pattern.offsets[column + 1]); ++p) {
                volatile double square = z[p] * z[p];
                s = s + square;
            }
        total = total + s;
    }
    return total;
}

/* A*B' at the positions: each value the sum of its products in order from +0. */
std::vector<double> referenceSample(const std::vector<double> &A, const std::vector<double> &B, const Pattern &pattern,
                                    size_t m, size_t n, size_t d)
{
    std::vector<double> x(pattern.rows.size());
    for (size_t column = 0; column + 1 < pattern.offsets.size(); ++column)
        for (size_t p = size_t(pattern.offsets[column]), j = column % n; p < size_t(pattern.offsets[column + 1]); ++p) {
            volatile double s = 0.0;
            for (size_t c = 0; c < d; ++c) {
                volatile double product = A[size_t(pattern.rows[p]) - 1 + c * m] * B[j + c * n];
                s = s + product;
            }
            x[p] = s;
        }
    return x;
}

}  // namespace

TEST_F(Patmul, ChecksArgumentsInOrder)
{
    Array z = harness::column({10, 20, 30}), I = harness::column({1, 3, 2}), Jcol = harness::column({0, 2, 3});
    Array V = harness::dense(2, 1, {1, 1}), U = harness::dense(3, 1, {1, 1, 1});
    Array single = harness::ofClass(mxSINGLE_CLASS, 3, 1), sparseV = harness::sparse(2, 1, {0, 0}, {}, {});
    Array complexU = harness::complexDense(3, 1, {1, 1, 1}, {0, 0, 1});
    Array shortI = harness::column({1, 3}), shortJcol = harness::column({0, 3});

    EXPECT_REJECTED(call(1, {z.get(), I.get(), Jcol.get()}), "patmul: requires 4, 5, 6 or 7 inputs");
    EXPECT_REJECTED(call(1, {z.get(), z.get(), I.get(), Jcol.get(), V.get(), U.get(), z.get(), U.get()}),
                    "patmul: requires 4, 5, 6 or 7 inputs");
    EXPECT_REJECTED(call(4, {z.get(), I.get(), Jcol.get(), V.get(), U.get()}), "patmul: requires at most 3 outputs");
    EXPECT_REJECTED(call(1, {single.get(), shortI.get(), shortJcol.get(), V.get(), U.get()}),
                    "patmul: z, I, Jcol, V and U must be dense real double arrays");
    EXPECT_REJECTED(call(1, {z.get(), I.get(), Jcol.get(), sparseV.get(), U.get()}),
                    "patmul: z, I, Jcol, V and U must be dense real double arrays");
    EXPECT_REJECTED(call(2, {z.get(), I.get(), Jcol.get(), V.get(), complexU.get()}),
                    "patmul: z, I, Jcol, V and U must be dense real double arrays");
    EXPECT_REJECTED(call(1, {z.get(), shortI.get(), shortJcol.get(), V.get(), U.get()}), "patmul: z and I not compatible");
    EXPECT_REJECTED(call(1, {z.get(), harness::dense(3, 2).get(), Jcol.get(), V.get(), U.get()}),
                    "patmul: z and I not compatible");
    EXPECT_REJECTED(call(1, {z.get(), I.get(), shortJcol.get(), V.get(), U.get()}),
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    EXPECT_REJECTED(call(1, {z.get(), I.get(), harness::dense(3, 2).get(), V.get(), U.get()}),
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    /* s*n+1 offsets for s sweeps: 4 is not one more than a multiple of 2 */
    EXPECT_REJECTED(call(1, {z.get(), I.get(), harness::column({0, 2, 3, 3}).get(), V.get(), U.get()}),
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    Array tall = harness::phantom(HostSize(1) << 31, 1);
    EXPECT_REJECTED(call(1, {z.get(), I.get(), Jcol.get(), V.get(), tall.get()}), "patmul: dimensions too large");
    /* counts that fit, but scratch of rows times columns that no host can name */
    Array huge = harness::phantom(2147483647, 2147483647);
    EXPECT_REJECTED(call(2, {z.get(), I.get(), Jcol.get(), V.get(), huge.get()}), "patmul: dimensions too large");

    /* A and B in place of z: their own checks, then those of the rest */
    Array A = harness::dense(3, 2, {1, 2, 3, 4, 5, 6}), B = harness::dense(2, 2, {1, 2, 3, 4});
    EXPECT_REJECTED(call(1, {A.get(), single.get(), I.get(), Jcol.get(), V.get(), U.get()}),
                    "patmul: A, B, I, Jcol, V and U must be dense real double arrays");
    /* B with a column fewer; A not as tall as U; B not as tall as V */
    Array narrowB = harness::dense(2, 1), shortA = harness::dense(2, 2), tallB = harness::dense(3, 2);
    for (const auto &wrong :
         {std::make_pair(A.get(), narrowB.get()), std::make_pair(shortA.get(), B.get()),
          std::make_pair(A.get(), tallB.get())})
        EXPECT_REJECTED(call(1, {wrong.first, wrong.second, I.get(), Jcol.get(), V.get(), U.get()}),
                        "patmul: A and B must have the columns of each other, the rows of U and V");
    EXPECT_REJECTED(call(1, {A.get(), B.get(), harness::dense(3, 2).get(), Jcol.get(), V.get(), U.get()}),
                    "patmul: I must be a vector");
    EXPECT_REJECTED(call(1, {A.get(), B.get(), I.get(), shortJcol.get(), V.get(), U.get()}),
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    /* y to subtract the samples from: one value a position */
    EXPECT_REJECTED(call(3, {A.get(), B.get(), I.get(), Jcol.get(), V.get(), U.get(), single.get()}),
                    "patmul: A, B, I, Jcol, V, U and y must be dense real double arrays");
    for (const Array &wrong : {harness::column({1, 2}), harness::dense(3, 2), harness::dense(1, 0)})
        EXPECT_REJECTED(call(3, {A.get(), B.get(), I.get(), Jcol.get(), V.get(), U.get(), wrong.get()}),
                        "patmul: y and I not compatible");

    /* A and B alone: the values form, with one result */
    EXPECT_REJECTED(call(2, {A.get(), B.get(), I.get(), Jcol.get()}),
                    "patmul: with 4 inputs, requires at most 1 output");
    EXPECT_REJECTED(call(1, {A.get(), B.get(), I.get(), sparseV.get()}),
                    "patmul: A, B, I and Jcol must be dense real double arrays");
    EXPECT_REJECTED(call(1, {A.get(), narrowB.get(), I.get(), Jcol.get()}),
                    "patmul: A and B must have the same number of columns");
    EXPECT_REJECTED(call(1, {A.get(), tallB.get(), I.get(), Jcol.get()}),
                    "patmul: Jcol must have s*n+1 elements, n the rows of V (of B with 4 inputs)");
    Outcome outside = call(1, {shortA.get(), B.get(), I.get(), Jcol.get()});
    EXPECT_EQ(outside.message, "patmul: row index out of range");
    EXPECT_EQ(outside[0], nullptr);

    const double nan = notANumber;
    for (std::vector<double> offsets : {std::vector<double>{0, 2, 2}, {0, 3, 2}, {1, 2, 3}, {-1, 2, 3}, {0, nan, 3},
                                        {0, 2, 4}}) {
        SCOPED_TRACE(std::to_string(offsets[0]) + " " + std::to_string(offsets[1]) + " " + std::to_string(offsets[2]));
        EXPECT_REJECTED(call(1, {z.get(), I.get(), harness::column(offsets).get(), V.get(), U.get()}),
                        "patmul: column offsets must rise from 0 to the number of entries");
    }
    /* Rows are checked in the pass: the host discards the partial results. */
    for (std::vector<double> rows : {std::vector<double>{1, 4, 2}, {1, 0, 2}, {1, nan, 2}, {1, -0.5, 2}}) {
        Outcome out = call(2, {z.get(), harness::column(rows).get(), Jcol.get(), V.get(), U.get()});
        EXPECT_EQ(out.message, "patmul: row index out of range") << rows[1];
        EXPECT_EQ(out[0], nullptr);
    }
}

TEST_F(Patmul, ProductsAreTheSequentialSumsBitForBit)
{
    std::mt19937_64 generator(11);
    /* Then longer columns with increasing rows, as a sparse matrix's
     * pattern has them, over rows that fill several megabytes of scratch;
     * the last two over more rows than one band of the pass holds where
     * the band is 8 MiB (the last-level cache unknown, as under Wine, or
     * 32 MiB), with rows increasing (passed band by band) and in any order
     * (passed whole; its rows are ten at both ends, so that each comes
     * many times, in both bands, and any change of order shows). */
    /* Patterns in sweeps (the last number) are passed sweep after sweep. */
    struct Shape { size_t m, n, k, l; bool sorted; size_t sweeps; };
    for (const Shape &shape : {Shape{7, 5, 3, 2, false, 1}, Shape{40, 30, 10, 10, false, 1},
                               Shape{3, 40, 1, 17, false, 1}, Shape{50, 4, 0, 3, false, 1}, Shape{6, 6, 4, 0, false, 1},
                               Shape{300, 200, 20, 20, false, 1}, Shape{7000, 60, 10, 10, true, 1},
                               Shape{5000, 40, 3, 12, true, 1},
                               Shape{150000, 300, 6, 4, true, 1}, Shape{150000, 300, 6, 4, false, 1},
                               Shape{40, 30, 3, 5, false, 4}, Shape{150000, 300, 6, 4, true, 3}}) {
        const size_t m = shape.m, n = shape.n, k = shape.k, l = shape.l;
        Pattern pattern = randomPattern(m, n, generator, shape.sorted, shape.sweeps);
        if (m > 100000 && !shape.sorted)
            for (double &row : pattern.rows)
                row = size_t(row) % 2 ? 1 + size_t(row) % 5 : m - size_t(row) % 5;
        const std::vector<double> z = randomValues(pattern.rows.size(), generator);
        const std::vector<double> V = randomValues(n * k, generator), U = randomValues(m * l, generator);
        Array zArray = harness::row(z), I = harness::column(pattern.rows), Jcol = harness::row(pattern.offsets);
        Array VArray = harness::dense(n, k, V), UArray = harness::dense(m, l, U);
        const std::vector<double> ZV = referenceZV(z, pattern, V, m, n, k), ZtU = referenceZtU(z, pattern, U, m, n, l);
        for (const Outcome &all : each(3, {zArray.get(), I.get(), Jcol.get(), VArray.get(), UArray.get()})) {
            ASSERT_FALSE(all.failed) << all.message;
            ASSERT_EQ(mxGetM(all[0]), m);
            ASSERT_EQ(mxGetN(all[0]), k);
            ASSERT_EQ(mxGetM(all[1]), n);
            ASSERT_EQ(mxGetN(all[1]), l);
            EXPECT_TRUE(bitIdentical(harness::values(all[0]), ZV)) << m << "x" << n;
            EXPECT_TRUE(bitIdentical(harness::values(all[1]), ZtU)) << m << "x" << n;
            EXPECT_TRUE(bitIdentical(harness::values(all[2]), {referenceSquares(z, pattern, n)})) << m << "x" << n;
        }
        /* one result asked for: Z*V alone, the same bits */
        Outcome one = call(0, {zArray.get(), I.get(), Jcol.get(), VArray.get(), UArray.get()});
        ASSERT_FALSE(one.failed) << one.message;
        EXPECT_TRUE(bitIdentical(harness::values(one[0]), ZV));
    }
}

TEST_F(Patmul, SampledProductsAreThoseOfTheSampledValues)
{
    /* With A and B in place of z, the results are those of z = A*B' at the
     * positions, bit for bit: with U apart from A, and with U the last
     * columns of A (which the pass reads from A's part of a row), with V
     * apart from B and V the first columns of B (read from B's rows), on
     * patterns passed whole, band by band and in sweeps.  With y, z is
     * y - A*B' there, the residual; a third output is z's sum of squares. */
    std::mt19937_64 generator(12);
    struct Shape { size_t m, n, d, k, l; bool sorted, shared; size_t sweeps = 1; bool sharedV = false; };
    for (const Shape &shape : {Shape{7, 5, 3, 2, 2, false, false}, Shape{40, 30, 5, 3, 3, false, true},
                               Shape{300, 200, 20, 10, 10, false, true, 1, true}, Shape{50, 40, 1, 0, 1, false, true},
                               Shape{60, 9, 0, 2, 3, false, false}, Shape{120000, 300, 8, 4, 4, true, true, 1, true},
                               Shape{120000, 300, 5, 3, 2, true, false}, Shape{40, 30, 5, 3, 3, false, true, 3},
                               Shape{40, 30, 5, 5, 2, false, false, 3, true}}) {
        const size_t m = shape.m, n = shape.n, d = shape.d, k = shape.k, l = shape.l;
        const Pattern pattern = randomPattern(m, n, generator, shape.sorted, shape.sweeps);
        const std::vector<double> A = randomValues(m * d, generator), B = randomValues(n * d, generator);
        const std::vector<double> V = shape.sharedV ? std::vector<double>(B.begin(), B.begin() + n * k)
                                                    : randomValues(n * k, generator);
        const std::vector<double> U = shape.shared ? std::vector<double>(A.end() - m * l, A.end())
                                                   : randomValues(m * l, generator);
        const std::vector<double> z = referenceSample(A, B, pattern, m, n, d);
        Array AArray = harness::dense(m, d, A), BArray = harness::dense(n, d, B);
        Array I = harness::column(pattern.rows), Jcol = harness::row(pattern.offsets);
        Array VArray = harness::dense(n, k, V), UArray = harness::dense(m, l, U);
        const std::vector<const mxArray *> args = {AArray.get(), BArray.get(), I.get(), Jcol.get(), VArray.get(),
                                                   UArray.get()};
        for (const Outcome &out : each(3, args)) {
            ASSERT_FALSE(out.failed) << out.message;
            EXPECT_TRUE(bitIdentical(harness::values(out[0]), referenceZV(z, pattern, V, m, n, k))) << m << "x" << n;
            EXPECT_TRUE(bitIdentical(harness::values(out[1]), referenceZtU(z, pattern, U, m, n, l))) << m << "x" << n;
            EXPECT_TRUE(bitIdentical(harness::values(out[2]), {referenceSquares(z, pattern, n)})) << m << "x" << n;
        }
        const std::vector<double> y = randomValues(z.size(), generator);
        std::vector<double> residual(z.size());
        for (size_t p = 0; p < z.size(); ++p)
            residual[p] = y[p] - z[p];
        Array yArray = harness::row(y);
        std::vector<const mxArray *> withY = args;
        withY.push_back(yArray.get());
        for (const Outcome &out : each(3, withY)) {
            ASSERT_FALSE(out.failed) << out.message;
            EXPECT_TRUE(bitIdentical(harness::values(out[0]), referenceZV(residual, pattern, V, m, n, k))) << m;
            EXPECT_TRUE(bitIdentical(harness::values(out[1]), referenceZtU(residual, pattern, U, m, n, l))) << m;
            EXPECT_TRUE(bitIdentical(harness::values(out[2]), {referenceSquares(residual, pattern, n)})) << m;
        }
    }
}

TEST_F(Patmul, ValuesAreTheSequentialSumsBitForBit)
{
    /* With A and B alone, the result is A*B' at the positions, each value
     * the plain sum of its products: patterns passed whole, band by band
     * and in sweeps, and A of no columns (zeros). */
    std::mt19937_64 generator(13);
    struct Shape { size_t m, n, d; bool sorted; size_t sweeps; };
    for (const Shape &shape : {Shape{7, 5, 3, false, 1}, Shape{300, 200, 20, false, 1}, Shape{60, 9, 0, false, 1},
                               Shape{40, 30, 5, false, 5}, Shape{120000, 300, 7, true, 1},
                               Shape{120000, 300, 7, true, 2}}) {
        const size_t m = shape.m, n = shape.n, d = shape.d;
        const Pattern pattern = randomPattern(m, n, generator, shape.sorted, shape.sweeps);
        const std::vector<double> A = randomValues(m * d, generator), B = randomValues(n * d, generator);
        Array AArray = harness::dense(m, d, A), BArray = harness::dense(n, d, B);
        Array I = harness::column(pattern.rows), Jcol = harness::row(pattern.offsets);
        const std::vector<double> x = referenceSample(A, B, pattern, m, n, d);
        for (const Outcome &out : each(1, {AArray.get(), BArray.get(), I.get(), Jcol.get()})) {
            ASSERT_FALSE(out.failed) << out.message;
            ASSERT_EQ(mxGetM(out[0]), pattern.rows.size());
            ASSERT_EQ(mxGetN(out[0]), 1u);
            EXPECT_TRUE(bitIdentical(harness::values(out[0]), x)) << m << "x" << n;
        }
    }
}

TEST_F(Patmul, EmptyPatternGivesZeros)
{
    Array none = harness::dense(0, 1), offsets = harness::column({0, 0, 0});
    Array V = harness::dense(2, 3, {1, 2, 3, 4, 5, 6}), U = harness::dense(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    Outcome out = call(2, {none.get(), none.get(), offsets.get(), V.get(), U.get()});
    ASSERT_FALSE(out.failed) << out.message;
    EXPECT_EQ(harness::values(out[0]), std::vector<double>(12, 0.0));
    EXPECT_EQ(harness::values(out[1]), std::vector<double>(4, 0.0));
}
