// Colour roles: every view draws by role, and a theme gives each role its
// attribute (foreground + 16 * background). Three themes: colour, black
// and white, and monochrome (for terminals without colours or NO_COLOR).
#pragma once

#include <cstdint>

namespace qel::tui {

enum class Role : int {
    Desktop,
    WindowFrame,
    WindowFrameInactive,
    WindowTitle,
    WindowInterior,
    DialogFrame,
    DialogFrameInactive,
    DialogInterior,
    StaticText,
    Label,
    LabelFocused,
    LabelShortcut,
    Button,
    ButtonDefault,
    ButtonFocused,
    ButtonDisabled,
    ButtonShortcut,
    ButtonShadow,
    Cluster,
    ClusterFocused,
    ClusterShortcut,
    ClusterDisabled,
    Input,
    InputSelected,
    InputArrow,
    InputDisabled,
    DisplayOnly,
    ListNormal,
    ListFocused,
    ListSelected,
    ListDivider,
    ScrollBar,
    ScrollControls,
    Memo,
    MemoSelected,
    StatusNormal,
    StatusShortcut,
    StatusDisabled,
    StatusSelected,
    MenuNormal,
    MenuSelected,
    MenuDisabled,
    MenuShortcut,
    InfoText,
    InfoTextAlt,
    HistoryButton,
    Count
};

enum class ThemeKind { Colour, BlackWhite, Monochrome };

class Theme {
public:
    explicit Theme(ThemeKind kind = ThemeKind::Colour);
    ThemeKind kind() const { return kind_; }
    uint8_t operator()(Role role) const { return attrs_[static_cast<int>(role)]; }
    void set(Role role, uint8_t attr) { attrs_[static_cast<int>(role)] = attr; }

private:
    ThemeKind kind_;
    uint8_t attrs_[static_cast<int>(Role::Count)];
};

}  // namespace qel::tui
