/*
 * Wraps Qt widgets as the forms' page control, tab sheet and track bar, and registers their
 * published properties and events. TPageControl owns a QTabWidget with a custom tab bar and keeps
 * m_pages in the order the tabs were added. Each TTabSheet is a plain QWidget that finds its page
 * control through its parent and asks it to refresh its tab when caption or image changes. Qt
 * signals reach the OnChange handlers through Guarded, and m_settingPage keeps page changes made
 * by code from firing the page control's OnChange.
 */
#include "forms/ComCtrls.h"

#include "forms/Forms.h"

#include <QSlider>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

VCL_PUBLISHED(TPageControl, p) {
    p.Object<TTabSheet>("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
    p.Integer("TabHeight", &TPageControl::TabHeight, &TPageControl::SetTabHeight);
    p.Boolean("HotTrack", &TPageControl::HotTrack, &TPageControl::SetHotTrack);
    p.Object<TCustomImageList>("Images", &TPageControl::Images, &TPageControl::SetImages);
    p.Event("OnChange", &TPageControl::OnChange);
}

VCL_PUBLISHED(TTabSheet, p) {
    p.Integer("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex);
}

VCL_PUBLISHED(TTrackBar, p) {
    p.Integer("Min", &TTrackBar::Min, &TTrackBar::SetMin);
    p.Integer("Max", &TTrackBar::Max, &TTrackBar::SetMax);
    p.Integer("Position", &TTrackBar::Position, &TTrackBar::SetPosition);
    p.Integer("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency);
    p.Integer("PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize);
    p.Integer("LineSize", &TTrackBar::LineSize, &TTrackBar::SetLineSize);
    // Names are listed in the enumeration's value order, ending with the value passed second.
    p.Enumeration("Orientation", trVertical, &TTrackBar::Orientation, &TTrackBar::SetOrientation)
        .Names({"trHorizontal", "trVertical"});
    p.Enumeration("TickMarks", TTickMark::tmBoth, &TTrackBar::TickMarks, &TTrackBar::SetTickMarks)
        .Names({"tmBottomRight", "tmTopLeft", "tmBoth"});
    p.Enumeration("TickStyle", tsManual, &TTrackBar::TickStyle, &TTrackBar::SetTickStyle)
        .Names({"tsNone", "tsAuto", "tsManual"});
    p.Event("OnChange", &TTrackBar::OnChange);
}

namespace {

// Runs an event handler from a Qt signal; a std::exception it throws goes to the application's
// exception handler instead of unwinding through Qt's signal dispatch.
template <class F> void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Application()->HandleException(e);
    }
}

// Tabs of a fixed height when one is set.
class TTabBar : public QTabBar {
public:
    // A height of 0 or less leaves the tabs at the style's height.
    void setFixedTabHeight(int height) {
        m_height = height;
        // Makes the bar measure its tabs again.
        setIconSize(iconSize());
        updateGeometry();
    }

protected:
    // As wide as the forms' tabs: the picture, the caption and a margin of
    // a few pixels each side (the style's own are wider, and five tabs
    // would no longer fit a dialog's width).
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        // For a 40-pixel caption and a 16-pixel picture the tab is 40 + 2*5 + 16 + 3 = 69 pixels
        // wide.
        int width = fontMetrics().horizontalAdvance(tabText(index)) + 2 * kTabMargin;
        if (!tabIcon(index).isNull())
            width += iconSize().width() + kIconGap;
        size.setWidth(width);
        if (m_height > 0)
            size.setHeight(m_height);
        return size;
    }
    // Same as the preferred size, so the bar scrolls its tabs rather than shrinking or eliding
    // them.
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent*) override {
        // The style's frame of each tab, then picture and caption placed as
        // the width above has room for.
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab option;
            initStyleOption(&option, i);
            const QString text = option.text;
            const QIcon icon = option.icon;
            // The style draws only the empty tab shape; picture and caption are drawn below,
            // inside the margins.
            option.text.clear();
            option.icon = QIcon();
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            QRect content = option.rect.adjusted(kTabMargin, 0, -kTabMargin, 0);
            // The selected tab's content is raised one pixel.
            if (i == currentIndex())
                content.translate(0, -1);
            if (!icon.isNull()) {
                const QSize iconSize = this->iconSize();
                const QRect iconRect(content.left(),
                                     content.top() + (content.height() - iconSize.height()) / 2,
                                     iconSize.width(), iconSize.height());
                icon.paint(&painter, iconRect, Qt::AlignCenter,
                           isEnabled() ? QIcon::Normal : QIcon::Disabled);
                // The caption starts after the picture and the gap.
                content.setLeft(iconRect.right() + 1 + kIconGap);
            }
            style()->drawItemText(&painter, content, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                                  isTabEnabled(i), text, QPalette::WindowText);
        }
    }

private:
    static constexpr int kTabMargin = 5;
    static constexpr int kIconGap = 3;
    int m_height = 0;
};

} // namespace

class TPageControl::TTabs : public QTabWidget {
public:
    TTabs() {
        auto* bar = new TTabBar;
        setTabBar(bar);
        setUsesScrollButtons(true);
    }
    // The cast holds because the constructor installs a TTabBar.
    TTabBar* bar() const { return static_cast<TTabBar*>(tabBar()); }
};

TPageControl::TPageControl(TComponent* AOwner)
    : TWinControl(AOwner), m_imageChangeLink(std::make_unique<TChangeLink>()) {
    auto* tabs = new TTabs;
    SetWidget(tabs);
    SetTabStop(true);
    // The link refreshes the tab pictures when the list changes, and forgets a destroyed list so
    // the destructor does not unregister from it.
    m_imageChangeLink->OnChange = [this] { UpdateImages(); };
    m_imageChangeLink->OnDestroy = [this] { m_images = nullptr; };
    // Only changes made by the user reach OnChange: SetActivePage, InsertWidget and RemoveWidget
    // set m_settingPage around their own tab changes.
    m_pageChanged = QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int) {
        if (!m_settingPage && OnChange)
            Guarded([this] { OnChange(this); });
    });
}

TPageControl::~TPageControl() {
    // Disconnects first so that tearing down the widget cannot call the handler on a page control
    // being destroyed.
    QObject::disconnect(m_pageChanged);
    if (m_images)
        m_images->UnRegisterChanges(m_imageChangeLink.get());
}

QTabWidget* TPageControl::Tabs() const {
    return static_cast<QTabWidget*>(Widget());
}

int TPageControl::PageCount() const {
    return static_cast<int>(m_pages.size());
}

// Out-of-range indices throw EListError, unlike SetActivePageIndex, which ignores them.
TTabSheet* TPageControl::Pages(int index) const {
    if (index < 0 || index >= PageCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_pages[static_cast<std::size_t>(index)];
}

TTabSheet* TPageControl::ActivePage() const {
    // Maps the current tab's widget back to its sheet; null when there are no tabs.
    QWidget* current = Tabs() ? Tabs()->currentWidget() : nullptr;
    for (TTabSheet* page : m_pages) {
        if (page->Widget() == current)
            return page;
    }
    return nullptr;
}

void TPageControl::SetActivePage(TTabSheet* value) {
    // A null sheet or one belonging to another page control is ignored.
    if (!value || value->PageControl() != this)
        return;
    m_settingPage = true;
    Tabs()->setCurrentWidget(value->Widget());
    m_settingPage = false;
}

int TPageControl::ActivePageIndex() const {
    TTabSheet* page = ActivePage();
    return page ? page->PageIndex() : -1;
}

void TPageControl::SetActivePageIndex(int value) {
    if (value >= 0 && value < PageCount())
        SetActivePage(m_pages[static_cast<std::size_t>(value)]);
}

void TPageControl::SetTabHeight(int value) {
    m_tabHeight = value;
    static_cast<TTabs*>(Tabs())->bar()->setFixedTabHeight(value);
}

// Moves the change registration from the old list to the new one and sizes the tab pictures to it;
// UpdateImages runs even for null, clearing the pictures.
void TPageControl::SetImages(TCustomImageList* value) {
    if (m_images)
        m_images->UnRegisterChanges(m_imageChangeLink.get());
    m_images = value;
    if (m_images) {
        m_images->RegisterChanges(m_imageChangeLink.get());
        Tabs()->setIconSize(QSize(m_images->Width(), m_images->Height()));
    }
    UpdateImages();
}

void TPageControl::UpdateImages() {
    for (TTabSheet* page : m_pages)
        UpdateTab(page);
}

void TPageControl::UpdateTab(TTabSheet* page) {
    // A sheet not (or no longer) shown as a tab is skipped.
    const int index = Tabs()->indexOf(page->Widget());
    if (index < 0)
        return;
    Tabs()->setTabText(index, QString::fromStdString(page->Caption()));
    Tabs()->setTabIcon(index, m_images ? m_images->Icon(page->ImageIndex()) : QIcon());
}

void TPageControl::InsertWidget(TControl* control) {
    auto* page = dynamic_cast<TTabSheet*>(control);
    if (!page) {
        TWinControl::InsertWidget(control);
        return;
    }
    // m_pages and the tabs both grow at the end, so a sheet's index in m_pages matches its tab
    // index.
    m_pages.push_back(page);
    m_settingPage = true;
    Tabs()->addTab(page->Widget(), QString::fromStdString(page->Caption()));
    m_settingPage = false;
    // Sets the picture, which addTab does not.
    UpdateTab(page);
}

void TPageControl::RemoveWidget(TControl* control) {
    auto* page = dynamic_cast<TTabSheet*>(control);
    if (!page) {
        TWinControl::RemoveWidget(control);
        return;
    }
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    m_settingPage = true;
    const int index = Tabs()->indexOf(page->Widget());
    if (index >= 0)
        Tabs()->removeTab(index);
    // Takes the page widget out of the tab widget's pages, since removeTab leaves the widget in
    // place.
    page->Widget()->setParent(nullptr);
    m_settingPage = false;
}

// After loading, the first sheet becomes active when no active page was set.
void TPageControl::Loaded() {
    if (!ActivePage() && !m_pages.empty())
        SetActivePage(m_pages.front());
}

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
    auto* page = new QWidget;
    SetWidget(page);
}

TPageControl* TTabSheet::PageControl() const {
    return dynamic_cast<TPageControl*>(Parent());
}

// Position in the page control's list, or -1 when the sheet has no page control.
int TTabSheet::PageIndex() const {
    TPageControl* pages = PageControl();
    if (!pages)
        return -1;
    for (int i = 0; i < pages->PageCount(); ++i) {
        if (pages->Pages(i) == this)
            return i;
    }
    return -1;
}

// The index is kept even without a page control and applied once the sheet is on one.
void TTabSheet::SetImageIndex(int value) {
    m_imageIndex = value;
    if (TPageControl* pages = PageControl())
        pages->UpdateTab(this);
}

void TTabSheet::CaptionChanged() {
    if (TPageControl* pages = PageControl())
        pages->UpdateTab(this);
}

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
    auto* slider = new QSlider(Qt::Horizontal);
    // Defaults: range 0 to 10, page step 2, line step 1; ApplyTicks then draws ticks from the
    // members' initial values.
    slider->setRange(0, 10);
    slider->setPageStep(2);
    slider->setSingleStep(1);
    SetWidget(slider);
    SetTabStop(true);
    ApplyTicks();
    // Every change of the position, by the user or from code.
    QObject::connect(slider, &QSlider::valueChanged, slider, [this](int) {
        if (OnChange)
            Guarded([this] { OnChange(this); });
    });
}

QSlider* TTrackBar::Slider() const {
    return static_cast<QSlider*>(Widget());
}

int TTrackBar::Min() const {
    return Slider()->minimum();
}

void TTrackBar::SetMin(int value) {
    // Qt moves the position into the new range when it falls outside, and that move fires
    // OnChange.
    Slider()->setMinimum(value);
}

int TTrackBar::Max() const {
    return Slider()->maximum();
}

void TTrackBar::SetMax(int value) {
    Slider()->setMaximum(value);
}

int TTrackBar::Position() const {
    return Slider()->value();
}

void TTrackBar::SetPosition(int value) {
    Slider()->setValue(value);
}

void TTrackBar::SetFrequency(int value) {
    m_frequency = value;
    ApplyTicks();
}

int TTrackBar::PageSize() const {
    return Slider()->pageStep();
}

void TTrackBar::SetPageSize(int value) {
    Slider()->setPageStep(value);
}

int TTrackBar::LineSize() const {
    return Slider()->singleStep();
}

void TTrackBar::SetLineSize(int value) {
    Slider()->setSingleStep(value);
}

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
    m_orientation = value;
    Slider()->setOrientation(value == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

void TTrackBar::SetTickMarks(TTickMark value) {
    m_tickMarks = value;
    ApplyTicks();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
    m_tickStyle = value;
    ApplyTicks();
}

// tsAuto and tsManual both draw ticks at the Frequency interval, which is at least 1: a Frequency
// of 0 gives an interval of 1.
void TTrackBar::ApplyTicks() {
    if (m_tickStyle == tsNone) {
        Slider()->setTickPosition(QSlider::NoTicks);
        return;
    }
    Slider()->setTickPosition(m_tickMarks == TTickMark::tmBoth      ? QSlider::TicksBothSides
                              : m_tickMarks == TTickMark::tmTopLeft ? QSlider::TicksAbove
                                                                    : QSlider::TicksBelow);
    Slider()->setTickInterval(std::max(m_frequency, 1));
}
