/*
 * Measures a label's text the way Qt draws it with a mnemonic, in three runs each measured on its
 * own, so MnemonicLabel can raise its size hints to at least that width.
 */
#include "app/core/mnemonic_label.h"

#include <algorithm>

namespace vantor::app {

int mnemonicTextWidth(const QFontMetrics& metrics, const QString& text) {
  QString shown;
  qsizetype underlined = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) {
      // Only the first single "&" marks a letter, and that "&" is dropped; "&&" keeps one "&", and
      // a later single "&" or one at the very end stays as text. Example: "&&A&b" shows "&Ab" with
      // index 2 underlined.
      if (text[i + 1] != u'&' && underlined < 0) {
        underlined = shown.size();
        continue;
      }
      if (text[i + 1] == u'&') {
        ++i;
      }
    }
    shown += text[i];
  }
  // Without a marked letter the text is drawn as one run and measured whole.
  if (underlined < 0 || underlined >= shown.size()) {
    return metrics.horizontalAdvance(shown);
  }
  return metrics.horizontalAdvance(shown.left(underlined)) +
         metrics.horizontalAdvance(shown.mid(underlined, 1)) +
         metrics.horizontalAdvance(shown.mid(underlined + 1));
}

int drawnLabelWidth(const QLabel& label) {
  // Only a one-line plain text is drawn in those runs.
  if (!label.buddy() || label.wordWrap() || label.textFormat() == Qt::RichText ||
      label.text().contains(u'\n')) {
    return 0;
  }
  const QMargins m = label.contentsMargins();
  return mnemonicTextWidth(label.fontMetrics(), label.text()) + m.left() + m.right() + 2 * label.margin() +
         std::max(label.indent(), 0);
}

QSize MnemonicLabel::widened(QSize size) const {
  // A 0 from drawnLabelWidth leaves Qt's own width unchanged.
  size.setWidth(std::max(size.width(), drawnLabelWidth(*this)));
  return size;
}

QSize MnemonicLabel::sizeHint() const { return widened(QLabel::sizeHint()); }

QSize MnemonicLabel::minimumSizeHint() const { return widened(QLabel::minimumSizeHint()); }

} // namespace vantor::app
