/*
 * Gives the application its dark look in three layers: a proxy style over Fusion that draws a
 * visible rim around check and radio indicators, a palette of dark roles with a warm highlight,
 * and a style sheet for the named chrome widgets (ribbon, caption bar, docks, status bar,
 * headings). ApplyBlackLook installs all three on the application: the style first, then the
 * palette, then the sheet. The rim's colour comes from the indicator's own palette, so it follows
 * whatever palette the widget draws with.
 */
#include "viewer/ui/black_look.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Fusion draws the frame of check boxes and radio buttons in a shade of the window
// colour, which all but vanishes on a dark window: give them a visible rim.
class BlackStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the Fusion style it wraps, so this style must not be deleted
  // separately.
  BlackStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Fusion paints the whole indicator first, with its fill and its mark; the rim is only drawn
    // over it, so nothing of Fusion's drawing is lost.
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Check boxes in item views use their own element and would otherwise keep the faint frame.
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!box && element != PE_IndicatorRadioButton) return;
    // The painter is shared with the rest of the widget's drawing, so brush, pen and hints are
    // restored afterwards.
    painter->save();
    // Only the circle is antialiased; the square keeps hard pixel edges.
    painter->setRenderHint(QPainter::Antialiasing, !box);
    painter->setBrush(Qt::NoBrush);
    // Mid is taken from the option's palette, not this file's palette, so a widget with its own
    // palette gets a matching rim.
    painter->setPen(QPen(option->palette.color(QPalette::Mid), 1));
    // The half-pixel inset puts the 1-pixel pen's lines on pixel centres. For a 16 x 16 indicator
    // the square's edges lie at 0.5 and 14.5, and the circle's bounds at 1 and 15.
    const QRectF rim = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box) painter->drawRect(rim.adjusted(0, 0, -1, -1));
    else painter->drawEllipse(rim.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
  }
};

// The palette for every widget. Roles set without a group apply to all groups; the three Disabled
// entries at the end then dim only the text of disabled widgets.
QPalette BlackPalette() {
  const QColor chrome(0x2b, 0x2b, 0x2b);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor text(0xe8, 0xe8, 0xe8);
  const QColor accent(0xd8, 0x8a, 0x2e);
  QPalette colours;
  colours.setColor(QPalette::Window, chrome);
  colours.setColor(QPalette::WindowText, text);
  colours.setColor(QPalette::Base, base);
  colours.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  colours.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
  colours.setColor(QPalette::ToolTipText, text);
  colours.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
  colours.setColor(QPalette::Text, text);
  colours.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  colours.setColor(QPalette::ButtonText, text);
  colours.setColor(QPalette::BrightText, Qt::white);
  colours.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
  colours.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
  colours.setColor(QPalette::Mid, QColor(0x6a, 0x6a, 0x6a));
  colours.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
  colours.setColor(QPalette::Shadow, Qt::black);
  colours.setColor(QPalette::Highlight, accent);
  colours.setColor(QPalette::HighlightedText, Qt::black);
  colours.setColor(QPalette::Link, QColor(0x7c, 0xb4, 0xf0));
  colours.setColor(QPalette::LinkVisited, QColor(0xa8, 0x8c, 0xe0));
  // Passing the Disabled group overrides only that group, so active and inactive text keep the
  // light colour set above.
  colours.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
  colours.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
  colours.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
  return colours;
}

// The chrome around the panes: the ribbon's gradient, its category tab, the caption
// bar and the dock titles.
constexpr char kStyleSheet[] = R"(
#Ribbon { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3c3c3c, stop:1 #181818); }
#RibbonCategory { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4a4a, stop:0.45 #333333, stop:1 #262626);
                  border: 1px solid #5a5a5a; border-radius: 3px; }
#RibbonCategory QToolButton { color: #f0f0f0; padding: 2px 6px; border: 1px solid transparent; border-radius: 3px; }
#RibbonCategory QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffe9a8, stop:1 #f0b545);
                                    color: #101010; border-color: #c89a3a; }
#RibbonCategory QToolButton:pressed { background: #e0922a; color: #101010; }
#RibbonCategory QToolButton:disabled { color: #7a7a7a; }
#Ribbon QTabBar::tab { color: #f0f0f0; padding: 3px 14px; margin-top: 4px;
                       background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a5a5a, stop:1 #4a4a4a);
                       border: 1px solid #6a6a6a; border-bottom: none;
                       border-top-left-radius: 3px; border-top-right-radius: 3px; }
#RibbonSeparator { color: #5a5a5a; }
#ApplicationButton { border: none; }
#ApplicationButton::menu-indicator { image: none; width: 0px; }
#CaptionBar { background: #3a3a3a; border-top: 1px solid #555555; border-bottom: 1px solid #111111; }
#CaptionBar QLabel { color: #f4f4f4; }
QDockWidget { color: #e8e8e8; }
QDockWidget::title { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a4a4a, stop:1 #303030);
                     padding: 3px 6px; }
QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a3a3a, stop:1 #202020); color: #e0e0e0; }
QStatusBar QLabel { color: #e0e0e0; }
#StatusLink { color: #9cc8ff; border: none; }
QHeaderView::section { background: #333333; color: #f0f0f0; border: 1px solid #4a4a4a; padding: 2px 4px; }
QTableView { gridline-color: #4a4a4a; }
)";

}  // namespace

// Installs the look on `application`; the call is meant to come before the windows are built.
void ApplyBlackLook(QApplication& application) {
  // QApplication takes ownership of the style object.
  application.setStyle(new BlackStyle());
  application.setPalette(BlackPalette());
  // The sheet is plain ASCII, so Latin-1 decodes it unchanged. Its rules override the palette
  // wherever they match.
  application.setStyleSheet(QString::fromLatin1(kStyleSheet));
}
