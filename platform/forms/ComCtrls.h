#pragma once

// The page control with its tab sheets, and the slider (track bar).
//
// A tab sheet is a control whose parent is its page control; its caption
// is the tab's text and its ImageIndex the tab's picture from the page
// control's Images. TabHeight fixes the height of the tabs (0: as the style
// draws them). Setting a slider's Position from code fires OnChange like
// the user's moving it, when the position changes. Main thread only.

#include "forms/Controls.h"
#include "forms/ImgList.h"

#include <QMetaObject>

#include <memory>

class QTabWidget;
class QSlider;
class TTabSheet;

class TPageControl : public TWinControl {
    VCL_CLASS(TPageControl, TWinControl)
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int PageCount() const;
    TTabSheet* Pages(int index) const;
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* value);
    int ActivePageIndex() const;
    void SetActivePageIndex(int value);

    int TabHeight() const { return m_tabHeight; }
    void SetTabHeight(int value);
    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool value) { m_hotTrack = value; }
    TCustomImageList* Images() const { return m_images; }
    void SetImages(TCustomImageList* value);

    TNotifyEvent OnChange;

    // Forms machinery: the picture or caption of a tab changed.
    void UpdateTab(TTabSheet* page);

    void Loaded() override;

protected:
    void InsertWidget(TControl* control) override;
    void RemoveWidget(TControl* control) override;

private:
    class TTabs;
    QTabWidget* Tabs() const;
    void UpdateImages();

    std::vector<TTabSheet*> m_pages;
    int m_tabHeight = 0;
    bool m_hotTrack = false;
    TCustomImageList* m_images = nullptr;
    std::unique_ptr<TChangeLink> m_imageChangeLink;
    bool m_settingPage = false;
    // The tabs' page change, cut when this object goes: the tabs outlive it
    // (the base class frees them) and change pages as they are taken apart.
    QMetaObject::Connection m_pageChanged;
};

class TTabSheet : public TWinControl {
    VCL_CLASS(TTabSheet, TWinControl)
public:
    explicit TTabSheet(TComponent* AOwner);

    TPageControl* PageControl() const;
    int PageIndex() const;
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);

protected:
    void CaptionChanged() override;
    // The page control places and shows its pages.
    void ApplyBounds() override {}
    void ApplyVisible() override {}
    bool ClicksOnRelease() const override { return true; }
    bool Focusable() const override { return false; }

private:
    int m_imageIndex = -1;
};

enum TTrackBarOrientation { trHorizontal, trVertical };
// Scoped: the threading model of COM objects has a tmBoth of its own.
enum class TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

class TTrackBar : public TWinControl {
    VCL_CLASS(TTrackBar, TWinControl)
public:
    explicit TTrackBar(TComponent* AOwner);

    int Min() const;
    void SetMin(int value);
    int Max() const;
    void SetMax(int value);
    int Position() const;
    void SetPosition(int value);
    int Frequency() const { return m_frequency; }
    void SetFrequency(int value);
    int PageSize() const;
    void SetPageSize(int value);
    int LineSize() const;
    void SetLineSize(int value);
    TTrackBarOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TTrackBarOrientation value);
    TTickMark TickMarks() const { return m_tickMarks; }
    void SetTickMarks(TTickMark value);
    TTickStyle TickStyle() const { return m_tickStyle; }
    void SetTickStyle(TTickStyle value);

    TNotifyEvent OnChange;

private:
    QSlider* Slider() const;
    void ApplyTicks();

    int m_frequency = 1;
    TTrackBarOrientation m_orientation = trHorizontal;
    TTickMark m_tickMarks = TTickMark::tmBottomRight;
    TTickStyle m_tickStyle = tsAuto;
};
