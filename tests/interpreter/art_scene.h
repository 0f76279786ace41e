// One scene over the drawing parts: a picture with priority bands and a
// background cel, two views in front of and behind a high-priority box, and
// a titled window opened over it all.
#pragma once

#include <cstring>
#include <string>

#include "art_fixture.h"
#include "picture/picture.h"
#include "seams/test_memory.h"
#include "text/text.h"
#include "view/view.h"
#include "window/window.h"

namespace qel::interp::testing {

struct ArtScene {
  Views views;
  Text text;
  Windows windows;
  Pictures pictures;
  Graphics& graphics;

  ArtScene(Memory& memory, const Faults& faults, Graphics& g, Palettes& palettes, MapResources& resources,
           timer::Pump& pump)
      : views(faults, g, resources, &palettes), text(memory, faults, g, resources), windows(memory, faults, g, text),
        pictures(memory, faults, g, views, palettes, resources, pump), graphics(g) {
    resources.data[{kFontResType, 0}] = MakeFont(8, {{'T', {"#####", "..#..", "..#..", "..#..", "..#.."}},
                                                     {'o', {".....", ".###.", "#...#", "#...#", ".###."}}});
    // The picture: sky colour 3 over the top half, ground 4 below, a box
    // of priority 12 (visual 6), lines, and a background cel.
    std::vector<uint8_t> v{kSetColor, 6, kSetPri, 12, kLongLine};
    Abs(v, 100, 100);
    Abs(v, 200, 100);
    Abs(v, 200, 160);
    Abs(v, 100, 160);
    Abs(v, 100, 100);
    v.insert(v.end(), {kFillPt});
    Abs(v, 150, 130);
    v.insert(v.end(), {kClrPri, kSetColor, 3, kLongLine});
    Abs(v, 0, 95);
    Abs(v, 319, 95);
    v.insert(v.end(), {kFillPt});
    Abs(v, 10, 10);
    v.insert(v.end(), {kSetColor, 4, kFillPt});
    Abs(v, 10, 150);
    v.insert(v.end(), {kClrPri, kSetColor, 7, kShortLine});
    Abs(v, 20, 20);
    for (uint8_t b : {0x77, 0x70, 0x07, 0xF0 - 1}) v.push_back(b);
    v.push_back(kEndCode);
    CelSpec cel = SolidCel(40, 20, 5, 0);
    cel.xOffset = 260;
    cel.yOffset = 10;
    resources.data[{kPictureResType, 1}] = MakePicture(v, &cel);
    resources.data[{kViewResType, 2}] = MakeView({LoopSpec{0xFF, 0, {SolidCel(30, 30, 9, 0)}}});
    windows.InitWindow();
    windows.MakePicWindow();
    pictures.picWindowInFront = [this] { return windows.RFrontWindow(graphics.picWind); };
    pictures.beginUpdate = [this] { windows.RBeginUpdate(graphics.picWind); };
    pictures.endUpdate = [this] { windows.REndUpdate(graphics.picWind); };
  }

  void DrawPicture(int style = 9) {
    using V = std::vector<int16_t>;
    pictures.KDrawPic(V{1, static_cast<int16_t>(style)});
    graphics.RSetPort(graphics.picWind);
    pictures.ShowPic(kMaskVisual, style);
    graphics.picNotValid = 0;
  }

  // A view behind the box (priority 5) and one in front of it (13), both
  // straddling its left edge.
  void DrawViews() {
    graphics.RSetPort(graphics.picWind);
    views.KDrawCel(std::vector<int16_t>{2, 0, 0, 85, 105, 5});
    views.KDrawCel(std::vector<int16_t>{2, 0, 0, 85, 140, 13});
  }

  uint16_t OpenWindow() {
    const uint16_t w = windows.RNewWindow({60, 40, 120, 180}, nullptr, "To", kStyleTitle, 0, false);
    graphics.Port(w).setBackColor(8);
    windows.RDrawWindow(w);
    return w;
  }
};

}  // namespace qel::interp::testing
