// The About box: product name with its shadow, the add-in's and the
// engine's versions, author and legal notice, and the maker's links.
// The logo (ProgramIcon) is the module's bitmap "LOGO".
object AboutBox: TAboutBox
  Left = 245
  Top = 108
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Info'
  ClientHeight = 258
  ClientWidth = 335
  Color = clBtnFace
  Font.Color = clBlack
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  ActiveControl = OKButton
  object Panel1: TPanel
    Left = 6
    Top = 7
    Width = 322
    Height = 194
    Anchors = [akLeft, akTop, akRight, akBottom]
    BevelOuter = bvLowered
    TabOrder = 0
    object ProgramIcon: TImage
      Left = 6
      Top = 8
      Width = 123
      Height = 73
      Stretch = True
      Transparent = True
    end
    object Shadow: TLabel
      Left = 141
      Top = 11
      Width = 126
      Height = 23
      AutoSize = False
      Caption = ' Moravelix '
      Font.Color = clGray
      Font.Height = -19
      Font.Name = 'Arial'
      Font.Style = [fsBold, fsItalic]
      Transparent = True
    end
    object ProductName: TLabel
      Left = 139
      Top = 10
      Width = 126
      Height = 23
      AutoSize = False
      Caption = ' Moravelix '
      Font.Color = clBlack
      Font.Height = -19
      Font.Name = 'Arial'
      Font.Style = [fsBold, fsItalic]
      Transparent = True
    end
    object Version: TLabel
      Left = 141
      Top = 40
      Caption = 'Version: '
    end
    object LSAVersion: TLabel
      Left = 141
      Top = 64
      Caption = 'SpamAssassin Version: '
    end
    object Label1: TLabel
      Left = 141
      Top = 88
      Caption = 'Written by VEK Software'
    end
    object Copyright: TLabel
      Left = 141
      Top = 112
      Caption = #169' 2026 VEK Software'
    end
    object Label3: TLabel
      Left = 16
      Top = 141
      Caption = 'E-Mail:'
    end
    object Mail: TUrlLabel
      Left = 62
      Top = 141
      Width = 150
      Height = 13
      Caption = 'Mail'
      ActiveColor = clRed
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsUnderline]
    end
    object Label2: TLabel
      Left = 16
      Top = 160
      Caption = 'WWW:'
    end
    object Homepage: TUrlLabel
      Left = 62
      Top = 160
      Width = 186
      Height = 13
      Caption = 'Homepage'
      ActiveColor = clRed
      Font.Color = clBlue
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsUnderline]
    end
  end
  object OKButton: TButton
    Left = 115
    Top = 222
    Width = 93
    Height = 26
    Anchors = [akBottom]
    Caption = 'OK'
    Default = True
    ModalResult = mrOk
    TabOrder = 1
    OnClick = OKButtonClick
  end
end
