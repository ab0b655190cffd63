// The platform style with the compact check box and radio button metrics of a
// classic desktop dialog: a 13-pixel indicator and a narrow gap before the
// caption, so that captions fit the fixed control widths of the window.
#pragma once

#include <QProxyStyle>

namespace veltrane::ui {

class ClassicMetricsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace veltrane::ui
