#pragma once

// Panels and image controls.
//
// A panel draws its bevels (outer, then inner, BevelWidth pixels each) and
// its caption in the middle. An image shows its picture at the top left,
// centred (Center) or stretched to the control (Stretch, keeping its
// proportions with Proportional); a transparent picture leaves the pixels
// of its bottom-left colour unpainted. Both click on a left press and
// release. Main thread only.

#include "forms/Controls.h"
#include "forms/Picture.h"

#include <memory>

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TWinControl {
    VCL_CLASS(TCustomPanel, TWinControl)
public:
    explicit TCustomPanel(TComponent* AOwner);

    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TBevelCut value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);

protected:
    void CaptionChanged() override;
    bool ClicksOnRelease() const override { return true; }
    bool Focusable() const override { return false; }

private:
    friend class TPanelWidget;
    TBevelCut m_bevelOuter = bvRaised;
    TBevelCut m_bevelInner = bvNone;
    int m_bevelWidth = 1;
    TAlignment m_alignment = taCenter;
};

class TPanel : public TCustomPanel {
    VCL_CLASS(TPanel, TCustomPanel)
public:
    explicit TPanel(TComponent* AOwner);
};

class TImage : public TControl {
    VCL_CLASS(TImage, TControl)
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;

    TPicture* Picture() const { return m_picture.get(); }
    void SetPicture(TPicture* value) { m_picture->Assign(value); }
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool value);
    bool Center() const { return m_center; }
    void SetCenter(bool value);
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);

protected:
    bool ClicksOnRelease() const override { return true; }

private:
    friend class TImageWidget;
    std::unique_ptr<TPicture> m_picture;
    bool m_stretch = false;
    bool m_center = false;
    bool m_proportional = false;
    bool m_transparent = false;
};
