#pragma once

// TPicture: the picture of an image control, a bitmap here. OnChange
// follows every change. Main thread only.

#include "vcl/Graphics.h"

#include <memory>

class TPicture : public TPersistent {
    VCL_CLASS(TPicture, TPersistent)
public:
    TPicture();
    ~TPicture() override;

    // The bitmap; changing it through the picture's methods tells OnChange.
    TBitmap* Bitmap() const { return m_bitmap.get(); }
    void SetBitmap(const TBitmap* value);
    int Width() const { return m_bitmap->Width(); }
    int Height() const { return m_bitmap->Height(); }
    bool Empty() const { return m_bitmap->Empty(); }

    void LoadFromFile(const std::string& fileName);
    // The bitmap resource `name` of a module.
    void LoadFromResourceName(HMODULE module, const std::string& name);
    void Assign(const TPersistent* source) override;

    TNotifyEvent OnChange;

private:
    void Changed();

    std::unique_ptr<TBitmap> m_bitmap;
};
