/*
 * Holds one owned TBitmap and calls OnChange after every load or assignment made through the
 * picture.
 */
#include "forms/Picture.h"

VCL_IMPLEMENT_CLASS(TPicture)

TPicture::TPicture() : m_bitmap(std::make_unique<TBitmap>()) {}

TPicture::~TPicture() = default;

void TPicture::SetBitmap(const TBitmap* value) {
    // Assign copies from the given bitmap into the picture's own, so the caller keeps ownership of
    // value.
    m_bitmap->Assign(value);
    Changed();
}

void TPicture::LoadFromFile(const std::string& fileName) {
    m_bitmap->LoadFromFile(fileName);
    Changed();
}

void TPicture::LoadFromResourceName(HMODULE module, const std::string& name) {
    m_bitmap->LoadFromResourceName(module, name);
    Changed();
}

// Takes another picture, whose bitmap is copied, or a bitmap; any other source goes to the base
// class's Assign.
void TPicture::Assign(const TPersistent* source) {
    if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        SetBitmap(picture->Bitmap());
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        SetBitmap(bitmap);
        return;
    }
    TPersistent::Assign(source);
}

void TPicture::Changed() {
    if (OnChange)
        OnChange(this);
}
