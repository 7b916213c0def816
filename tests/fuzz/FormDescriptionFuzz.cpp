// The reader of form descriptions (TReader): any text either builds its
// components through the published-property tables or fails with a read
// error naming the line; it never crashes, and every component it made
// stays owned by the root, so freeing the root frees them all.
//
// The classes are small stand-ins with a property of every kind the forms
// use (numbers, named numbers, Booleans, enumerations, sets, texts, wide
// texts, objects reached by a dotted path, string lists, references to
// components and events bound to the root's methods).

#include "FuzzCheck.h"

#include "vcl/Persistent.h"
#include "vcl/Reader.h"
#include "vcl/StringList.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

enum TShape { shRound, shSquare, shStar };
using TSides = unsigned;

class TPen : public TPersistent {
    VCL_CLASS(TPen, TPersistent)
public:
    int Width = 1;
    std::string Style;
};

VCL_PUBLISHED(TPen, p) {
    p.Integer("Width", &TPen::Width, &TPen::Width);
    p.String("Style", &TPen::Style, &TPen::Style);
}

class TWidget : public TComponent {
    VCL_CLASS(TWidget, TComponent)
public:
    explicit TWidget(TComponent* owner) : TComponent(owner) {}
    void SetParentComponent(TComponent* value) override { Parent = value; }

    int Size = 0;
    int Colour = 0;
    bool Flag = false;
    TShape Shape = shRound;
    TSides Sides = 0;
    std::string Text;
    std::u16string Wide;
    double Ratio = 0;
    TPen Pen;
    TStringList Lines;
    TWidget* Buddy = nullptr;
    TNotifyEvent OnPoke;
    TComponent* Parent = nullptr;
};

VCL_PUBLISHED(TWidget, p) {
    p.Integer("Size", &TWidget::Size, &TWidget::Size);
    p.Integer("Colour", &TWidget::Colour, &TWidget::Colour)
        .Idents({{"clRed", 0x0000FF}, {"clBtnFace", -16777201}});
    p.Boolean("Flag", &TWidget::Flag, &TWidget::Flag);
    p.Enumeration("Shape", shStar, &TWidget::Shape, &TWidget::Shape)
        .Names({"shRound", "shSquare", "shStar"});
    p.Set<TSides>("Sides", &TWidget::Sides, &TWidget::Sides).Names({"sdLeft", "sdTop", "sdRight"});
    p.String("Text", &TWidget::Text, &TWidget::Text);
    p.WideString("Wide", &TWidget::Wide, &TWidget::Wide);
    p.Float("Ratio", &TWidget::Ratio, &TWidget::Ratio);
    p.Object<TPen>("Pen", [](const TWidget& w) { return const_cast<TPen*>(&w.Pen); });
    p.Object<TStringList>("Lines",
                          [](const TWidget& w) { return const_cast<TStringList*>(&w.Lines); });
    p.Object<TWidget>("Buddy", &TWidget::Buddy, &TWidget::Buddy);
    p.Event("OnPoke", &TWidget::OnPoke);
}

class TBoard : public TWidget {
    VCL_CLASS(TBoard, TWidget)
public:
    explicit TBoard(TComponent* owner) : TWidget(owner) {}
    void Poked(TObject*) {}

    TWidget* First = nullptr;
};

VCL_PUBLISHED(TBoard, p) {
    p.Object<TWidget>("First", &TBoard::First, &TBoard::First);
    p.Method("Poked", &TBoard::Poked);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterClass(TWidget::StaticClass());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TBoard board(nullptr);
    TReader reader(text, "TBOARD");
    try {
        reader.ReadRootComponent(&board);
    } catch (const EReadError& e) {
        // A fault names where it is.
        const std::string message = e.Message();
        FUZZ_CHECK(message.rfind("TBOARD(", 0) == 0, message);
    }
    // Whatever was made belongs to the board.
    for (TComponent* made : reader.Created()) {
        FUZZ_CHECK(made->Owner() == &board, made->Name());
    }
    return 0;
}
