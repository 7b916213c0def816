#pragma once

// TCustomImageList and TImageList: a list of small pictures of one size
// (Width x Height, 16 x 16 unless set), by index.
//
// AddMasked adds a bitmap with the pixels of the mask colour made
// transparent; a bitmap wider than the list gives one picture per Width
// pixels, as the forms' image lists do. Controls that show pictures of the
// list follow its changes through a TChangeLink. Main thread only.

#include "vcl/Component.h"
#include "vcl/Graphics.h"

#include <QIcon>
#include <QPixmap>

#include <functional>
#include <vector>

// Tells a control that an image list changed or is going away.
class TChangeLink {
public:
    std::function<void()> OnChange;
    std::function<void()> OnDestroy;
};

class TCustomImageList : public TComponent {
    VCL_CLASS(TCustomImageList, TComponent)
public:
    explicit TCustomImageList(TComponent* AOwner);
    ~TCustomImageList() override;

    int Width() const { return m_width; }
    void SetWidth(int value);
    int Height() const { return m_height; }
    void SetHeight(int value);
    int Count() const { return static_cast<int>(m_images.size()); }

    // The index of the (first) picture added.
    int AddMasked(TBitmap* image, TColor maskColor);
    int Add(TBitmap* image, TBitmap* mask);
    void Delete(int index);
    void Clear();

    // The picture; a null pixmap for an index outside the list.
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;

    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);

    TNotifyEvent OnChange;

private:
    int AddPictures(const QImage& image);
    void Changed();

    int m_width = 16;
    int m_height = 16;
    std::vector<QPixmap> m_images;
    std::vector<TChangeLink*> m_links;
};

class TImageList : public TCustomImageList {
    VCL_CLASS(TImageList, TCustomImageList)
public:
    explicit TImageList(TComponent* AOwner);
};
