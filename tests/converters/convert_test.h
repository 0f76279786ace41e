// Helpers of the converter tests: views and palettes built in memory, the
// files the tests lay out, and the programs run in the scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../art/art_test.h"
#include "../art/cel_util.h"
#include "art/celb.h"
#include "art/multpal.h"
#include "art/palette.h"
#include "art/view.h"
#include "fixtures/tool_faults.h"

namespace qel::convert::testing {

using Bytes = std::vector<uint8_t>;

struct CelPlan {
    int w, h;
    Bytes pixels;
    uint8_t skip = 255;
    int xOrg = 0, yOrg = 0;
};

// A palette whose entries first .. last are used, entry i coloured
// (i, 255 - i, i * 7).
inline art::PaletteB RampPalette(int first = 0, int last = 255) {
    art::PaletteB p;
    for (int i = first; i <= last; ++i) {
        p[i] = art::Rgb24(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7));
        p.Flag(i) = art::PalUser;
    }
    return p;
}

// A view of the given loops of cels (a loop with no cels is empty), with
// the palette.
inline art::ViewB MakeView(const std::vector<std::vector<CelPlan>> &loops,
                           const art::PaletteB &palette = RampPalette(1, 254)) {
    art::ViewB v;
    v.MPaletteShr()->Add(palette);
    for (const auto &plans : loops) {
        art::LoopB loop;
        for (const CelPlan &c : plans) {
            art::CelB cel = art::testing::MakeCel(c.w, c.h, c.pixels, c.skip);
            cel.SetOrg(c.xOrg, c.yOrg);
            cel.Compress(1);
            loop.AddCel(cel);
        }
        v.AddLoop(loop);
    }
    return v;
}

// The pixels of every cel of a view, loop by loop.
inline std::vector<std::vector<Bytes>> ViewPixels(art::ViewB &v) {
    std::vector<std::vector<Bytes>> out;
    for (int i = 0; i < v.LoopCount(); ++i) {
        out.emplace_back();
        for (int j = 0; j < v.RefLoop(i).CelCount(); ++j)
            out.back().push_back(art::testing::Pixels(v.RefLoop(i).RefCel(j)));
    }
    return out;
}

// A scratch folder as drive C: (and the current folder of the programs).
class ConvertFolder : public art::testing::ArtFolder {
protected:
    qel::testing::ProgramRun Run(const std::string &program, const std::vector<std::string> &args) {
        return qel::testing::RunProgram(program, args, root_);
    }
    // palname.dat naming 999.pal, which holds the palette.
    void PutGamePalette(const art::PaletteB &palette) {
        Make("palname.dat", "999");
        art::MultPalB list;
        list.Add(palette);
        ASSERT_EQ(list.Save("999.pal"), nullptr);
    }
};

}  // namespace qel::convert::testing
