// The disc bar: the disc labels, the picture and the size bar.

#include "app/datadisc/disc_bar.h"

#include "app/datadisc/compilation_model.h"
#include "app/drives/disc_texts.h"
#include "app/language/language.h"
#include "drive/capabilities.h"
#include "platform/format_number.h"

#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>

#include <algorithm>

namespace vantor::app {

namespace {

QString megabytes(uint64_t bytes) {
  return QString::fromStdString(platform::formatNumber(static_cast<double>(bytes) / 1048576.0, 2));
}

int clampToInt(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, 0x7fffffff)); }

// The disc check names the disc by an image index on the icon (12, 13 DVD and BD; 14, 16,
// 17 CD; 15 none); the icon follows it.
class DiscIconFollower : public QObject {
public:
  explicit DiscIconFollower(QLabel* icon) : QObject(icon), icon_(icon) { icon->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == icon_ && e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "imageIndex") {
      const int index = icon_->property("imageIndex").toInt();
      const bool dvd = index == 12 || index == 13;
      const QIcon image =
          icon_->style()->standardIcon(dvd ? QStyle::SP_DriveDVDIcon : QStyle::SP_DriveCDIcon);
      icon_->setPixmap(image.pixmap(24, 24, index == 15 ? QIcon::Disabled : QIcon::Normal));
    }
    return false;
  }

private:
  QLabel* icon_;
};

} // namespace

DiscBar::DiscBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DiscBar"));
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("CDIcon"));
  icon_->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(24, 24));
  new DiscIconFollower(icon_);

  auto* discRow = new QHBoxLayout(this);
  discRow->setContentsMargins(0, 0, 0, 0);
  for (auto [name, target] : {std::pair{"lType", &lType_}, std::pair{"lTotal", &lTotal_},
                              std::pair{"lUsed", &lUsed_}, std::pair{"lFree", &lFree_}}) {
    *target = new QLabel(this);
    (*target)->setObjectName(QString::fromLatin1(name));
    discRow->addWidget(*target, 1);
  }

  sizePanel_ = new QWidget(this);
  sizePanel_->setObjectName(QStringLiteral("SizePanel"));
  auto* sizeRow = new QHBoxLayout(sizePanel_);
  sizeRow->setContentsMargins(0, 0, 0, 0);
  sizeBar_ = new QProgressBar(sizePanel_);
  sizeBar_->setObjectName(QStringLiteral("SizeBar"));
  sizeBar_->setRange(0, clampToInt(kCD700));
  sizeBar_->setValue(0);
  sizeBar_->setTextVisible(true);
  sizeBar_->setContextMenuPolicy(Qt::CustomContextMenu);
  sizeRow->addWidget(sizeBar_, 1);
  lblTot_ = new QLabel(QStringLiteral(" B"), sizePanel_);
  lblTot_->setObjectName(QStringLiteral("lblTot"));
  lblTot_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0,000,000,000,000 B")));
  lblTot_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sizeRow->addWidget(lblTot_);

  popupSize_ = new QMenu(this);
  popupSize_->setObjectName(QStringLiteral("PopupSize"));
  const auto item = [this](const char* name, const QString& text, uint64_t bytes, bool dvd) {
    QAction* a = popupSize_->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (bytes) {
      connect(a, &QAction::triggered, this, [this, bytes, dvd] { setCapacity(bytes, dvd, true); });
    }
  };
  item("CD700MB1", QStringLiteral("CD - 700 MB"), kCD700, false);
  item("CD800MB1", QStringLiteral("CD - 800 MB"), kCD800, false);
  item("DVD47GB1", QStringLiteral("DVD - 4,7 GB"), kDVD47, true);
  item("DVD85GB1", QStringLiteral("DVD - 8,5 GB"), kDVD85, true);
  item("MiniCD50MB1", QStringLiteral("Mini CD - 50 MB"), 0, false);
  item("MiniCD185MB1", QStringLiteral("Mini CD - 185 MB"), 0, false);
  connect(sizeBar_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popupSize_->popup(sizeBar_->mapToGlobal(at)); });
}

QString DiscBar::rt(const char* key) const {
  return runtimeText(QStringLiteral("TfrmDataBurn"), QString::fromLatin1(key));
}

void DiscBar::showStatus(const DiscStatus& st) {
  if (st.presence == DiscStatus::Presence::Unknown) {
    return;
  }
  const bool present = st.present() && st.type != drive::TDiscType::Unknown;
  if (present) {
    lType_->setText(rt("rt.discType") + st.typeName);
    lTotal_->setText(rt("rt.discTotal") + megabytesText(st.totalBlocks));
    lUsed_->setText(rt("rt.discUsed") + megabytesText(st.usedBlocks));
    lFree_->setText(rt("rt.discFree") + megabytesText(st.freeBlocks));
  } else {
    lType_->setText(rt("rt.noDisc"));
    lTotal_->clear();
    lUsed_->clear();
    lFree_->clear();
  }
  icon_->setProperty("imageIndex", present ? st.imageIndex : 15);
  // The size bar measures against the disc: the free space of a writable disc, else the
  // nominal size of its kind. Never a warning from here: that waits for the user.
  if (present && drive::isWritable(st.type)) {
    // A closed disc has no free space: nothing more fits.
    capacityFromDisc_ = true;
    setCapacity(uint64_t{st.freeBlocks} * 2048, !drive::isCD(st.type), false);
  } else if (present) {
    switch (capacityChoice(st.typeName, st.totalBlocks)) {
    case CapacityChoice::Cd700:
      setCapacity(kCD700, false, false);
      break;
    case CapacityChoice::Cd800:
      setCapacity(kCD800, false, false);
      break;
    case CapacityChoice::Dvd47:
      setCapacity(kDVD47, true, false);
      break;
    case CapacityChoice::Dvd85:
      setCapacity(kDVD85, true, false);
      break;
    case CapacityChoice::Keep:
      break;
    }
  } else if (capacityFromDisc_) {
    // No disc: the bar goes back to the nominal size of the kind it measured.
    capacityFromDisc_ = false;
    setCapacity(dvdMode_ ? kDVD47 : kCD700, dvdMode_, false);
  }
}

void DiscBar::setCapacity(uint64_t bytes, bool dvd, bool warn) {
  capacity_ = bytes;
  dvdMode_ = dvd;
  redraw(warn);
}

void DiscBar::showTotal(uint64_t bytes, bool warn) {
  total_ = bytes;
  redraw(warn);
}

void DiscBar::redraw(bool warn) {
  lblTot_->setText((total_ ? CompilationModel::groupedNumber(total_) : QStringLiteral("0")) +
                   QStringLiteral(" B"));
  // Sizes count bytes on a CD and units of 10 bytes on a DVD or BD. The bar takes a coarser
  // unit where a disc's units do not fit an int (a BD holds 25 or 50 GB).
  const uint64_t unit = dvdMode_ ? 10 : 1;
  const uint64_t maximum = std::max<uint64_t>(capacity_ / unit, 1);
  const uint64_t used = total_ / unit;
  const uint64_t barUnit = maximum / 0x7fffffff + 1;
  sizeBar_->setRange(0, clampToInt(maximum / barUnit));
  const bool fits = used <= maximum;
  sizeBar_->setValue(clampToInt(std::min(used, maximum) / barUnit));
  sizeBar_->setFormat(megabytes(total_) + QStringLiteral(" / ") + megabytes(capacity_) +
                      QStringLiteral(" MB"));
  QPalette pal = sizeBar_->palette();
  pal.setColor(QPalette::Highlight, fits ? QColor(0x32, 0xCD, 0x32) : QColor(Qt::red));
  sizeBar_->setPalette(pal);
  if (!fits && warn) {
    emit wontFit(maximum, used);
  }
}

} // namespace vantor::app
