#pragma once

#include <QString>

namespace velumo {

// One cropping template: how much may be trimmed from a page of a given shape.
struct CropRule {
    QString name;
    double min_aspect_ratio = 0.0;  // page height / page width, inclusive
    double max_aspect_ratio = 0.0;
    double padding_x = 0.0;         // points, left and right
    double padding_y = 0.0;         // points, top and bottom
    double max_crop_ratio_x = 0.0;  // share of page width, per side
    double max_crop_ratio_y = 0.0;
    double min_result_ratio_x = 0.0;  // share of page width kept at least
    double min_result_ratio_y = 0.0;
};

}  // namespace velumo
