/*
 * Answers a few check box and radio button metrics with fixed pixel counts, whatever option and
 * widget are passed, and leaves all others to the wrapped style.
 */
#include "ui/qt/ClassicMetricsStyle.h"

namespace veltrane::ui {

int ClassicMetricsStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const {
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 13;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 2;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace veltrane::ui
