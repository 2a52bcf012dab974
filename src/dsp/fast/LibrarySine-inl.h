// The library sine's copy (LibrarySine.h), a vector of phases at a time: the same operations
// in the same order, lane by lane, so that every instruction set gives the library's bits.
// Compiled once for each instruction set (see Vectors-inl.h).

#include "LibrarySine.h"

#if defined(TOLVANE_DSP_FAST_LIBRARY_SINE_INL_H_) == defined(HWY_TARGET_TOGGLE)
    #ifdef TOLVANE_DSP_FAST_LIBRARY_SINE_INL_H_
        #undef TOLVANE_DSP_FAST_LIBRARY_SINE_INL_H_
    #else
        #define TOLVANE_DSP_FAST_LIBRARY_SINE_INL_H_
    #endif

    #include "Vectors-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tolvane::fast::HWY_NAMESPACE
{

// sinePolynomial, lane by lane.
template <class D>
HWY_INLINE hn::Vec<D> sinePolynomial (D d, hn::Vec<D> x, hn::Vec<D> x2) noexcept
{
    const auto x3 = hn::Mul (x, x2);
    const auto s1 = hn::Add (hn::Mul (x2, hn::Set (d, detail::kSin3)), hn::Set (d, detail::kSin2));
    const auto x7 = hn::Mul (x3, x2);
    const auto s = hn::Add (hn::Mul (x3, hn::Set (d, detail::kSin1)), x);
    return hn::Add (s, hn::Mul (x7, s1));
}

// cosinePolynomial, lane by lane.
template <class D>
HWY_INLINE hn::Vec<D> cosinePolynomial (D d, hn::Vec<D> x2) noexcept
{
    const auto x4 = hn::Mul (x2, x2);
    const auto c1 = hn::Add (hn::Mul (x2, hn::Set (d, detail::kCos1)), hn::Set (d, detail::kCos0));
    const auto c = hn::Add (c1, hn::Mul (x4, hn::Set (d, detail::kCos2)));
    const auto c2 = hn::Add (hn::Mul (x2, hn::Set (d, detail::kCos4)), hn::Set (d, detail::kCos3));
    const auto x6 = hn::Mul (x2, x4);
    return hn::Add (c, hn::Mul (x6, c2));
}

// The largest integer not above each lane, exactly, for 0 ≤ x < 2^51: the nearest, stepped
// down where that rounded up.
template <class D>
HWY_INLINE hn::Vec<D> floorOf (D d, hn::Vec<D> x) noexcept
{
    const auto magic = hn::Set (d, kRoundingMagic);
    const auto nearest = hn::Sub (hn::Add (x, magic), magic);
    return hn::IfThenElse (hn::Gt (nearest, x), hn::Sub (nearest, hn::Set (d, 1.0)), nearest);
}

// librarySine of phases in [0, 120). The quadrant is the library's integer arithmetic done in
// exact double-precision steps: for x ≥ 0, truncating the scaled product is its floor, and
// the shift by 24 bits a floor of a quotient by 2^24. Only ordered comparisons: the quadrant
// is 0, 1, 2 or 3.
struct Sine
{
    template <class D, class Each>
    HWY_INLINE static void apply (D d, const Each& each) noexcept
    {
        using V = hn::Vec<D>;
        each ([&] (V& x, V& n, V&, V&)
            { n = floorOf (d, hn::Mul (x, hn::Set (d, detail::kHalfPiInverseScaled))); });
        each ([&] (V&, V& n, V&, V&)
            { n = floorOf (d, hn::Mul (hn::Add (n, hn::Set (d, 0x1p23)), hn::Set (d, 0x1p-24))); });
        each ([&] (V&, V& n, V& quadrant, V&)
            { quadrant = hn::Sub (n, hn::Mul (floorOf (d, hn::Mul (n, hn::Set (d, 0.25))), hn::Set (d, 4.0))); }); // n mod 4

        each ([&] (V& x, V& n, V& quadrant, V&)
            {
                const auto lowerHalf = hn::Gt (quadrant, hn::Set (d, 1.5));
                const auto odd = hn::Gt (hn::IfThenElse (lowerHalf, hn::Sub (quadrant, hn::Set (d, 2.0)), quadrant), hn::Set (d, 0.5));

                const auto reduced = hn::Sub (x, hn::Mul (n, hn::Set (d, detail::kHalfPi)));
                const auto x2 = hn::Mul (reduced, reduced);
                const auto cosine = cosinePolynomial (d, x2);
                const auto sine = sinePolynomial (d, hn::IfThenElse (lowerHalf, hn::Neg (reduced), reduced), x2);
                const auto turned = hn::IfThenElse (odd, hn::IfThenElse (lowerHalf, hn::Neg (cosine), cosine), sine);

                const auto unreduced = hn::IfThenElse (hn::Lt (x, hn::Set (d, static_cast<double> (detail::kTiny))), x,
                    sinePolynomial (d, x, hn::Mul (x, x)));
                x = hn::IfThenElse (hn::Lt (x, hn::Set (d, static_cast<double> (detail::kSmallestReduced))), unreduced, turned); });
    }
};

// The kernel: librarySine of `count` values. The wobble's phases run from 0 to 2π; a run
// with any other value (which the engine never makes) goes one value at a time.
inline void sineOf (const float* in, float* out, int count) noexcept
{
    bool allInVectorRange = true;
    for (int i = 0; i < count; ++i)
        allInVectorRange &= in[i] >= 0.0f && in[i] < detail::kLargestExact;

    if (! allInVectorRange)
    {
        for (int i = 0; i < count; ++i)
            out[i] = librarySine (in[i]);
        return;
    }

    inDoubles<Sine> (in, out, count);
}

} // namespace tolvane::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
