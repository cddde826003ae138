#pragma once

#include <QString>

namespace velumo {

// Option values of the text fields. They are shown to the user, stored in the
// settings and written into print job files exactly as they stand.
namespace PrintOptions {
inline const QString MODE_COMPATIBLE = QStringLiteral("兼容模式");
inline const QString MODE_FAST = QStringLiteral("快速模式");

inline const QString QUALITY_DRAFT = QStringLiteral("草稿");
inline const QString QUALITY_STANDARD = QStringLiteral("标准");
inline const QString QUALITY_HIGH = QStringLiteral("高清");

inline const QString PAPER_A4 = QStringLiteral("A4");
inline const QString PAPER_A5 = QStringLiteral("A5");

inline const QString ORIENTATION_PORTRAIT = QStringLiteral("纵向");
inline const QString ORIENTATION_LANDSCAPE = QStringLiteral("横向");

inline const QString LAYOUT_SEQUENTIAL = QStringLiteral("顺序合并");
inline const QString LAYOUT_TWO_UP = QStringLiteral("2 合 1");
inline const QString LAYOUT_THREE_UP = QStringLiteral("3 合 1");
inline const QString LAYOUT_FOUR_UP = QStringLiteral("4 合 1");

inline const QString SCALE_KEEP = QStringLiteral("保持比例");
inline const QString SCALE_FIT = QStringLiteral("适应纸张");
}  // namespace PrintOptions

// Every print and layout choice. Field names double as keys of the settings
// group and of the print job file, so they must not be renamed.
struct PrintConfig {
    QString printer_name;
    QString print_mode = PrintOptions::MODE_COMPATIBLE;
    int copy_count = 1;
    QString print_quality = PrintOptions::QUALITY_STANDARD;
    bool monochrome_enabled = false;
    QString paper_size = PrintOptions::PAPER_A4;
    QString orientation = PrintOptions::ORIENTATION_PORTRAIT;
    QString layout_mode = PrintOptions::LAYOUT_SEQUENTIAL;
    int margin_mm = 8;
    int spacing_mm = 4;
    QString scale_mode = PrintOptions::SCALE_KEEP;
    bool crop_enabled = false;
    bool cut_guides_enabled = false;

    bool operator==(const PrintConfig& other) const = default;
};

}  // namespace velumo
