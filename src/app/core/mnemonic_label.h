#pragma once
// Labels whose text carries a mnemonic ("&Name", the underlined letter of Alt+N). Qt measures
// such a text as one run but draws it in three (before the underlined letter, the letter, after
// it), each rounded on its own, so a long text as drawn can be a few pixels wider than the label
// asked for, and its end is cut off (the ")" of "Größte Teilgröße (KByte)" was).

#include <QLabel>

namespace vantor::app {

// The width of a label text as drawn with its mnemonic underlined ("&&" is a plain "&").
int mnemonicTextWidth(const QFontMetrics& metrics, const QString& text);

// The width a buddy label needs for its text as drawn, margins included; 0 for a label that
// is drawn otherwise (no buddy, rich text, wrapped or several lines).
int drawnLabelWidth(const QLabel& label);

// A buddy label that asks for the width of its text as drawn.
class MnemonicLabel : public QLabel {
public:
  using QLabel::QLabel;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

private:
  QSize widened(QSize size) const;
};

} // namespace vantor::app
