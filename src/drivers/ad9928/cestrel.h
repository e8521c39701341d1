// The uncooled CCD models on the AD9928 framework: Cestrel01 (colour) and Cestrel04 (mono) with
// the 6 MP sensor, Cestrel02 (colour) and Cestrel03 (mono, with light frequency) with the 2.8 MP
// sensor; a software trigger only, in transfers of 131,072 bytes.
#pragma once

#include "drivers/ad9928/deskorn.h"

namespace kestrio::drivers {

namespace ad9928 {
extern const Ad9928Model kCestrel01Model;
extern const Ad9928Model kCestrel02Model;
extern const Ad9928Model kCestrel03Model;
extern const Ad9928Model kCestrel04Model;
}  // namespace ad9928

#define KESTRIO_AD9928_UNCOOLED_BOARD(Name)                                                  \
    class Cdtusb##Name : public ad9928::Ad9928Board<CEzusbCmosSony<4, 131072, 1>> { \
    public:                                                                                  \
        using Ad9928Board::Ad9928Board;                                                      \
    };                                                                                       \
    KESTRIO_AD9928_COMMUSB(Name)
KESTRIO_AD9928_UNCOOLED_BOARD(Cestrel01)
KESTRIO_AD9928_UNCOOLED_BOARD(Cestrel02)
KESTRIO_AD9928_UNCOOLED_BOARD(Cestrel03)
KESTRIO_AD9928_UNCOOLED_BOARD(Cestrel04)
#undef KESTRIO_AD9928_UNCOOLED_BOARD

struct eSizeCestrel01 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};
struct eSizeCestrel02 {
    static constexpr ResolutionRow kRows[3] = {{1938, 1460, 1, 1}, {1610, 1212, 1, 1}, {1930, 1092, 1, 1}};
};
struct eSizeCestrel03 {
    static constexpr ResolutionRow kRows[3] = {{1938, 1460, 1, 1}, {1610, 1212, 1, 1}, {1930, 1092, 1, 1}};
};
struct eSizeCestrel04 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};

}  // namespace kestrio::drivers
