/*
 * Stores pictures of one size as pixmaps cut from the bitmaps added. Every change that touches the
 * pictures ends in Changed, which tells each registered TChangeLink and then OnChange.
 * Transparency is set on an ARGB32 copy before cutting, either by a mask colour or by a mask
 * bitmap whose white pixels mean transparent. The links are not owned; the destructor only tells
 * each one through OnDestroy.
 */
#include "forms/ImgList.h"

#include <algorithm>

VCL_PUBLISHED(TCustomImageList, p) {
    p.Integer("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth);
    p.Integer("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight);
    p.Event("OnChange", &TCustomImageList::OnChange);
}

VCL_IMPLEMENT_CLASS(TImageList)

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList() {
    // Walks a copy, so an OnDestroy handler may unregister its link without breaking the loop.
    const std::vector<TChangeLink*> links = m_links;
    for (TChangeLink* link : links) {
        if (link->OnDestroy)
            link->OnDestroy();
    }
}

void TCustomImageList::SetWidth(int value) {
    // Non-positive and unchanged sizes are ignored; a real change drops every picture, since all
    // were cut to the old size.
    if (value == m_width || value <= 0)
        return;
    m_width = value;
    Clear();
}

void TCustomImageList::SetHeight(int value) {
    if (value == m_height || value <= 0)
        return;
    m_height = value;
    Clear();
}

int TCustomImageList::AddPictures(const QImage& image) {
    const int first = Count();
    // Example: a strip 64 pixels wide with Width 16 gives 4 pictures, and one 70 wide also gives
    // 4, dropping the last 6 columns. An image narrower than Width still gives 1, and the part of
    // the cut that lies outside the image is filled with zero pixels.
    const int pictures = std::max(1, image.width() / m_width);
    for (int i = 0; i < pictures; ++i) {
        QImage part = image.copy(i * m_width, 0, m_width, m_height);
        m_images.push_back(QPixmap::fromImage(part));
    }
    Changed();
    // The count before adding, which is the index of the first new picture.
    return first;
}

int TCustomImageList::AddMasked(TBitmap* image, TColor maskColor) {
    if (!image || image->Empty())
        return -1;
    QImage picture = image->Image().convertToFormat(QImage::Format_ARGB32);
    // Only the RGB part is compared, with alpha masked off both sides; matching pixels become 0,
    // fully transparent.
    const QRgb mask = ColorToQRgb(maskColor) & 0xFFFFFF;
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == mask)
                line[x] = 0;
        }
    }
    return AddPictures(picture);
}

int TCustomImageList::Add(TBitmap* image, TBitmap* mask) {
    if (!image || image->Empty())
        return -1;
    QImage picture = image->Image().convertToFormat(QImage::Format_ARGB32);
    if (mask && !mask->Empty()) {
        // White pixels of the mask are transparent.
        const QImage& m = mask->Image();
        // Compared over the overlap of both sizes; picture pixels outside the mask stay as they
        // are.
        for (int y = 0; y < std::min(picture.height(), m.height()); ++y) {
            for (int x = 0; x < std::min(picture.width(), m.width()); ++x) {
                if ((m.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                    picture.setPixel(x, y, 0);
            }
        }
    }
    return AddPictures(picture);
}

void TCustomImageList::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    m_images.erase(m_images.begin() + index);
    Changed();
}

void TCustomImageList::Clear() {
    // Clearing an empty list sends no change notice.
    if (m_images.empty())
        return;
    m_images.clear();
    Changed();
}

QPixmap TCustomImageList::Pixmap(int index) const {
    // Unlike Delete, an out-of-range index does not throw here.
    if (index < 0 || index >= Count())
        return QPixmap();
    return m_images[static_cast<std::size_t>(index)];
}

QIcon TCustomImageList::Icon(int index) const {
    const QPixmap pixmap = Pixmap(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

void TCustomImageList::RegisterChanges(TChangeLink* link) {
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TCustomImageList::Changed() {
    // A copy again, so a handler may register or unregister links during the notice; the links
    // hear of the change before OnChange.
    const std::vector<TChangeLink*> links = m_links;
    for (TChangeLink* link : links) {
        if (link->OnChange)
            link->OnChange();
    }
    if (OnChange)
        OnChange(this);
}

TImageList::TImageList(TComponent* AOwner) : TCustomImageList(AOwner) {}
