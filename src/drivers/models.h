// The entry points of every registered model row: one registration callback per row, one open
// callback per model (shared by a USB3 model's two rows).
#pragma once

#include "api/registry.h"

// This pastes Register in front of Name and leaves off the semicolon, so the same use either
// declares the callback (when followed by ;) or defines it (when followed by a braced body, as the
// define macros below do). The bodies of those macros pass productIds, model, records and capacity
// on by name, so renaming a parameter here breaks every definition. The [3] is not enforced,
// because an array parameter decays to uint16_t*.
#define KESTRIO_DECLARE_MODEL_ROW(Name)                                                             \
    void Register##Name(uint16_t productIds[3], ModelRecord **model, ModelRecord *records, unsigned capacity)
// This builds Open<Name> the same way, with no trailing semicolon. The body from
// KESTRIO_DEFINE_MODEL_OPEN forwards id, storeRoot, whiteBalanceMode and model unchanged by name,
// so these names must stay in step with that macro. Because model points to const, an open
// callback can read its row's record but cannot change it.
#define KESTRIO_DECLARE_MODEL_OPEN(Name)                                                            \
    HKestrio Open##Name(const char *id, const char *storeRoot, int whiteBalanceMode, const ModelRecord *model)

namespace kestrio::drivers {

// 16-bit-register CMOS sensors, large formats over USB3.
KESTRIO_DECLARE_MODEL_OPEN(Kelvast01);
// A twin model declares one open callback and two row callbacks. In the library table these rows
// are places 1 and 2, and both open through OpenKelvast01.
KESTRIO_DECLARE_MODEL_ROW(Kelvast01);
// The second name must be the first with Usb2 appended, because KESTRIO_DEFINE_TWIN_ROWS builds
// its definition by pasting Name##Usb2. Any other spelling leaves this declaration without a body,
// and its use at place 2 of the table then fails to link.
KESTRIO_DECLARE_MODEL_ROW(Kelvast01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn04);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn04);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn04Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Kelvast04);
KESTRIO_DECLARE_MODEL_ROW(Kelvast04);
KESTRIO_DECLARE_MODEL_ROW(Kelvast04Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Kelvast05);
KESTRIO_DECLARE_MODEL_ROW(Kelvast05);
KESTRIO_DECLARE_MODEL_ROW(Kelvast05Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn05);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn05);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn05Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn06);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn06);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn06Usb2);

// 16-bit-register CMOS sensors, 3.1 MP and first 1.2 MP models.
KESTRIO_DECLARE_MODEL_OPEN(Kelvast02);
// Kelvast02 holds places 27 and 28. Its group is spread across the table rather than kept
// together.
KESTRIO_DECLARE_MODEL_ROW(Kelvast02);
KESTRIO_DECLARE_MODEL_ROW(Kelvast02Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn01);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn01);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn02);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn02);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn02Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc01);
// A one-row model needs only this callback besides its open callback. Brannoc01 sits at 19, the
// last free place before the fixed row 20.
KESTRIO_DECLARE_MODEL_ROW(Brannoc01);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc16);
KESTRIO_DECLARE_MODEL_ROW(Brannoc16);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim04);
KESTRIO_DECLARE_MODEL_ROW(Hestrim04);

// 16-bit-register CMOS sensors, 8 and 9 MP over USB2.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc09);
// Brannoc09 to Brannoc12 fill places 38 to 41 in that order, straight after the fixed row 37.
KESTRIO_DECLARE_MODEL_ROW(Brannoc09);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc10);
KESTRIO_DECLARE_MODEL_ROW(Brannoc10);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc11);
KESTRIO_DECLARE_MODEL_ROW(Brannoc11);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc12);
KESTRIO_DECLARE_MODEL_ROW(Brannoc12);
KESTRIO_DECLARE_MODEL_OPEN(Dervale05);
KESTRIO_DECLARE_MODEL_ROW(Dervale05);
KESTRIO_DECLARE_MODEL_OPEN(Dervale06);
KESTRIO_DECLARE_MODEL_ROW(Dervale06);
// 16-bit-register CMOS sensors, 14 and 18 MP.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc14);
// Brannoc14 is at 34, Dervale08 at 35 and Fyllane03 at 36. The twins of this group hold places 21
// to 26.
KESTRIO_DECLARE_MODEL_ROW(Brannoc14);
KESTRIO_DECLARE_MODEL_OPEN(Dervale08);
KESTRIO_DECLARE_MODEL_ROW(Dervale08);
KESTRIO_DECLARE_MODEL_OPEN(Fyllane03);
KESTRIO_DECLARE_MODEL_ROW(Fyllane03);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn07);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn07);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn07Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn09);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn09);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn09Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Sarvex01);
KESTRIO_DECLARE_MODEL_ROW(Sarvex01);
KESTRIO_DECLARE_MODEL_ROW(Sarvex01Usb2);

// 8-bit-register CMOS sensors, small formats.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc02);
// Brannoc02 is the fixed row at place 0, so its callbacks make up the first entry of the array.
KESTRIO_DECLARE_MODEL_ROW(Brannoc02);
KESTRIO_DECLARE_MODEL_OPEN(Fyllane01);
KESTRIO_DECLARE_MODEL_ROW(Fyllane01);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc03);
KESTRIO_DECLARE_MODEL_ROW(Brannoc03);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc04);
KESTRIO_DECLARE_MODEL_ROW(Brannoc04);
KESTRIO_DECLARE_MODEL_OPEN(Dervale01);
KESTRIO_DECLARE_MODEL_ROW(Dervale01);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc05);
KESTRIO_DECLARE_MODEL_ROW(Brannoc05);

// 8-bit-register CMOS sensors, 5 MP on FX2 boards.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc08);
// Brannoc08 and Brannoc20 sit side by side at 44 and 45. Brannoc15 at 93, Dervale04 at 104 and
// Vastri02 at 60 are fixed rows.
KESTRIO_DECLARE_MODEL_ROW(Brannoc08);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc15);
KESTRIO_DECLARE_MODEL_ROW(Brannoc15);
KESTRIO_DECLARE_MODEL_OPEN(Dervale04);
KESTRIO_DECLARE_MODEL_ROW(Dervale04);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc20);
KESTRIO_DECLARE_MODEL_ROW(Brannoc20);
KESTRIO_DECLARE_MODEL_OPEN(Vastri02);
KESTRIO_DECLARE_MODEL_ROW(Vastri02);

// Sony-sensor CMOS cameras behind FX2 controllers.
KESTRIO_DECLARE_MODEL_OPEN(Kelvast06);
// Kelvast06 and Nolvarn08 hold the pairs at 71 and 72 and at 73 and 74. Dervale10, the one-row
// model of this group, follows at 75.
KESTRIO_DECLARE_MODEL_ROW(Kelvast06);
KESTRIO_DECLARE_MODEL_ROW(Kelvast06Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn08);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn08);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn08Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Dervale10);
KESTRIO_DECLARE_MODEL_ROW(Dervale10);
// Pavrel01 sits at 76 and 77 and Pavrel05 at 78 and 79. The fixed rows 82 and 83 separate them
// from Pavrel02 and Pavrel03 at 84 to 87.
KESTRIO_DECLARE_MODEL_OPEN(Pavrel01);
KESTRIO_DECLARE_MODEL_ROW(Pavrel01);
KESTRIO_DECLARE_MODEL_ROW(Pavrel01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel02);
KESTRIO_DECLARE_MODEL_ROW(Pavrel02);
KESTRIO_DECLARE_MODEL_ROW(Pavrel02Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel03);
KESTRIO_DECLARE_MODEL_ROW(Pavrel03);
KESTRIO_DECLARE_MODEL_ROW(Pavrel03Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel05);
KESTRIO_DECLARE_MODEL_ROW(Pavrel05);
KESTRIO_DECLARE_MODEL_ROW(Pavrel05Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn10);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn10);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn10Usb2);

// CCD cameras behind FX2 controllers.
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane01);
// Wyrdane01 fills 92, the one free place before the fixed row 93, because a twin placed there
// would be split across that row.
KESTRIO_DECLARE_MODEL_ROW(Wyrdane01);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane10);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane10);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane15);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane15);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane06);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane06);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane07);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane07);
KESTRIO_DECLARE_MODEL_OPEN(Ambrel01);
// Ambrel01 at 114 and Wyrdane02 at 115 are the two one-row models filling the gap between the
// fixed rows 113 and 116.
KESTRIO_DECLARE_MODEL_ROW(Ambrel01);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane02);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane02);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane03);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane03);
KESTRIO_DECLARE_MODEL_OPEN(Yvarin01);
KESTRIO_DECLARE_MODEL_ROW(Yvarin01);
KESTRIO_DECLARE_MODEL_OPEN(Yvarin02);
KESTRIO_DECLARE_MODEL_ROW(Yvarin02);
// Zorvell07 to Zorvell11 and Zorvell15 to Zorvell18 run unbroken from place 159 to 167, with
// Yvarin04 last at 168.
KESTRIO_DECLARE_MODEL_OPEN(Zorvell07);
KESTRIO_DECLARE_MODEL_ROW(Zorvell07);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell08);
KESTRIO_DECLARE_MODEL_ROW(Zorvell08);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell09);
KESTRIO_DECLARE_MODEL_ROW(Zorvell09);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell10);
KESTRIO_DECLARE_MODEL_ROW(Zorvell10);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell11);
KESTRIO_DECLARE_MODEL_ROW(Zorvell11);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell15);
KESTRIO_DECLARE_MODEL_ROW(Zorvell15);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell16);
KESTRIO_DECLARE_MODEL_ROW(Zorvell16);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell17);
KESTRIO_DECLARE_MODEL_ROW(Zorvell17);
KESTRIO_DECLARE_MODEL_OPEN(Zorvell18);
KESTRIO_DECLARE_MODEL_ROW(Zorvell18);
KESTRIO_DECLARE_MODEL_OPEN(Yvarin04);
KESTRIO_DECLARE_MODEL_ROW(Yvarin04);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane04);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane04);
KESTRIO_DECLARE_MODEL_OPEN(Wyrdane05);
KESTRIO_DECLARE_MODEL_ROW(Wyrdane05);

// Cooled CCD cameras with the AD9928 front end behind FX3 controllers.
KESTRIO_DECLARE_MODEL_OPEN(Deskorn01);
// Deskorn01 to Deskorn05 fill places 119 to 128 in pairs, with the USB3 row first in each pair.
KESTRIO_DECLARE_MODEL_ROW(Deskorn01);
KESTRIO_DECLARE_MODEL_ROW(Deskorn01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Deskorn02);
KESTRIO_DECLARE_MODEL_ROW(Deskorn02);
KESTRIO_DECLARE_MODEL_ROW(Deskorn02Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Deskorn03);
KESTRIO_DECLARE_MODEL_ROW(Deskorn03);
KESTRIO_DECLARE_MODEL_ROW(Deskorn03Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Deskorn04);
KESTRIO_DECLARE_MODEL_ROW(Deskorn04);
KESTRIO_DECLARE_MODEL_ROW(Deskorn04Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Deskorn05);
KESTRIO_DECLARE_MODEL_ROW(Deskorn05);
KESTRIO_DECLARE_MODEL_ROW(Deskorn05Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel07);
// Pavrel07 and Pavrel04 are declared in this group but sit beside the other Pavrel twins, at 88
// and 89 and at 90 and 91.
KESTRIO_DECLARE_MODEL_ROW(Pavrel07);
KESTRIO_DECLARE_MODEL_ROW(Pavrel07Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel04);
KESTRIO_DECLARE_MODEL_ROW(Pavrel04);
KESTRIO_DECLARE_MODEL_ROW(Pavrel04Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Qestra01);
KESTRIO_DECLARE_MODEL_ROW(Qestra01);
KESTRIO_DECLARE_MODEL_ROW(Qestra01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Rovask01);
KESTRIO_DECLARE_MODEL_ROW(Rovask01);
KESTRIO_DECLARE_MODEL_ROW(Rovask01Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Rovask02);
KESTRIO_DECLARE_MODEL_ROW(Rovask02);
KESTRIO_DECLARE_MODEL_ROW(Rovask02Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Rovask03);
// Rovask03 at 101 and 102 and Rovask04 at 105 and 106 each come straight after a fixed row, 100
// and 104 respectively.
KESTRIO_DECLARE_MODEL_ROW(Rovask03);
KESTRIO_DECLARE_MODEL_ROW(Rovask03Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Rovask04);
KESTRIO_DECLARE_MODEL_ROW(Rovask04);
KESTRIO_DECLARE_MODEL_ROW(Rovask04Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Pavrel06);
KESTRIO_DECLARE_MODEL_ROW(Pavrel06);
KESTRIO_DECLARE_MODEL_ROW(Pavrel06Usb2);

// 8-bit-register CMOS sensors, 3.1 MP on FX2 boards.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc06);
// Brannoc06 and Brannoc07 sit at 55 and 56, and Brannoc17 to Brannoc19 at 57 to 59, just before
// the fixed row 60.
KESTRIO_DECLARE_MODEL_ROW(Brannoc06);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc07);
KESTRIO_DECLARE_MODEL_ROW(Brannoc07);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc17);
KESTRIO_DECLARE_MODEL_ROW(Brannoc17);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc18);
KESTRIO_DECLARE_MODEL_ROW(Brannoc18);
KESTRIO_DECLARE_MODEL_OPEN(Brannoc19);
KESTRIO_DECLARE_MODEL_ROW(Brannoc19);
// 8-bit-register CMOS sensors, 2 to 5 MP, second group: the 5.1 MP cameras behind USB3
// controllers.
KESTRIO_DECLARE_MODEL_OPEN(Kelvast03);
KESTRIO_DECLARE_MODEL_ROW(Kelvast03);
KESTRIO_DECLARE_MODEL_ROW(Kelvast03Usb2);
KESTRIO_DECLARE_MODEL_OPEN(Nolvarn03);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn03);
KESTRIO_DECLARE_MODEL_ROW(Nolvarn03Usb2);
// The 3.1 MP cameras behind FX2 controllers.
KESTRIO_DECLARE_MODEL_OPEN(Fyllane02);
KESTRIO_DECLARE_MODEL_ROW(Fyllane02);
KESTRIO_DECLARE_MODEL_OPEN(Dervale03);
KESTRIO_DECLARE_MODEL_ROW(Dervale03);
KESTRIO_DECLARE_MODEL_OPEN(Fyllane06);
KESTRIO_DECLARE_MODEL_ROW(Fyllane06);
KESTRIO_DECLARE_MODEL_OPEN(Dervale02);
KESTRIO_DECLARE_MODEL_ROW(Dervale02);


// 16-bit-register CMOS sensors, 1.2 MP on the 81,920-byte FX2 board.
KESTRIO_DECLARE_MODEL_OPEN(Dervale09);
KESTRIO_DECLARE_MODEL_ROW(Dervale09);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim01);
KESTRIO_DECLARE_MODEL_ROW(Hestrim01);

// 16-bit-register CMOS sensors, 10 MP over USB2 with a hardware region of interest.
KESTRIO_DECLARE_MODEL_OPEN(Brannoc13);
// Brannoc13, Dervale07, Fyllane04, Jorvane01 and Fyllane05 fill places 48 to 52. Every Hestrim
// model declared in this group is a fixed row.
KESTRIO_DECLARE_MODEL_ROW(Brannoc13);
KESTRIO_DECLARE_MODEL_OPEN(Dervale07);
KESTRIO_DECLARE_MODEL_ROW(Dervale07);
KESTRIO_DECLARE_MODEL_OPEN(Fyllane04);
KESTRIO_DECLARE_MODEL_ROW(Fyllane04);
KESTRIO_DECLARE_MODEL_OPEN(Jorvane01);
KESTRIO_DECLARE_MODEL_ROW(Jorvane01);
KESTRIO_DECLARE_MODEL_OPEN(Fyllane05);
KESTRIO_DECLARE_MODEL_ROW(Fyllane05);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim02);
KESTRIO_DECLARE_MODEL_ROW(Hestrim02);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim03);
KESTRIO_DECLARE_MODEL_ROW(Hestrim03);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim05);
KESTRIO_DECLARE_MODEL_ROW(Hestrim05);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim06);
KESTRIO_DECLARE_MODEL_ROW(Hestrim06);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim07);
KESTRIO_DECLARE_MODEL_ROW(Hestrim07);
KESTRIO_DECLARE_MODEL_OPEN(Hestrim08);
KESTRIO_DECLARE_MODEL_ROW(Hestrim08);
KESTRIO_DECLARE_MODEL_OPEN(Vastri01);
KESTRIO_DECLARE_MODEL_ROW(Vastri01);
KESTRIO_DECLARE_MODEL_OPEN(Tervash01);
// Vastri01 at 61 and Tervash01 at 62 come straight after the fixed row 60 and ahead of the
// Kelvast03 pair at 63 and 64.
KESTRIO_DECLARE_MODEL_ROW(Tervash01);

}  // namespace kestrio::drivers

// The registration callback and the open callback of a model with one row, which makes the
// camera class ImplName (see camera/kestrio_impl.h). A model file keeps its file-local names,
// the camera class and the rows among them, in a namespace of its own, `local`, so that model
// files can share a compilation unit.
#define KESTRIO_DEFINE_MODEL(local, Name, row)                                                      \
    KESTRIO_DECLARE_MODEL_ROW(Name)                                                                 \
    {                                                                                               \
        using namespace local;                                                                      \
        RegisterModelRow(row, productIds, model, records, capacity);                                \
    }                                                                                               \
    KESTRIO_DEFINE_MODEL_OPEN(local, Name)

// The two registration callbacks of a USB3 model: its own row and its USB2-port twin.
#define KESTRIO_DEFINE_TWIN_ROWS(local, Name, usb3Row, usb2Row)                                     \
    KESTRIO_DECLARE_MODEL_ROW(Name)                                                                 \
    {                                                                                               \
        using namespace local;                                                                      \
        RegisterModelRow(usb3Row, productIds, model, records, capacity);                            \
    }                                                                                               \
    KESTRIO_DECLARE_MODEL_ROW(Name##Usb2)                                                           \
    {                                                                                               \
        using namespace local;                                                                      \
        RegisterModelRow(usb2Row, productIds, model, records, capacity);                            \
    }

// Every entry point of a USB3 model: its two rows, and the open callback both share, which makes
// the camera class ImplName (see camera/kestrio_impl.h).
#define KESTRIO_DEFINE_TWIN_MODEL(local, Name, usb3Row, usb2Row)                                    \
    KESTRIO_DEFINE_TWIN_ROWS(local, Name, usb3Row, usb2Row)                                         \
    KESTRIO_DEFINE_MODEL_OPEN(local, Name)

// KESTRIO_DEFINE_MODEL and KESTRIO_DEFINE_TWIN_MODEL use this macro although they are defined
// above it. That works because a macro expands only where it is used, so all of these macros need
// only be defined before a model file's first use. The class is named with an explicit local::, so
// Impl##Name must be declared in that namespace. Each macro here emits unqualified function
// definitions, so every use must sit inside namespace kestrio::drivers. Expanded anywhere else, it
// would define different functions and leave these declarations without bodies.
#define KESTRIO_DEFINE_MODEL_OPEN(local, Name)                                                      \
    KESTRIO_DECLARE_MODEL_OPEN(Name)                                                                \
    {                                                                                               \
        return OpenCameraObject<local::Impl##Name>(id, storeRoot, whiteBalanceMode, model);         \
    }
