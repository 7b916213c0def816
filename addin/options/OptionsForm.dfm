// The options dialog: five pages and the OK, Cancel and Help buttons.
// Captions written here are placeholders; SetLanguage puts in those of the
// user's language.
object OptionsForm: TOptionsForm
  Left = 200
  Top = 120
  BorderIcons = [biSystemMenu, biHelp]
  BorderStyle = bsDialog
  Caption = ' Moravelix - Options'
  ClientHeight = 398
  ClientWidth = 410
  Color = clBtnFace
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  KeyPreview = True
  Position = poScreenCenter
  OnClose = FormClose
  OnKeyDown = FormKeyDown
  object PageControl: TPageControl
    Left = 8
    Top = 8
    Width = 394
    Height = 346
    ActivePage = Scanning
    HotTrack = True
    Images = ImageList1
    TabHeight = 25
    TabOrder = 0
    object Scanning: TTabSheet
      Caption = 'Scan'
      HelpContext = 501
      ImageIndex = 0
      object GBThreshold: TGroupBox
        Left = 8
        Top = 8
        Width = 370
        Height = 88
        Caption = ' Threshold for spam detection '
        Font.Style = [fsBold]
        HelpContext = 5010
        TabOrder = 0
        object LThresholdMin: TLabel
          Left = 22
          Top = 62
          Caption = '0'
          Font.Style = []
          HelpContext = 5010
        end
        object LThresholdMax: TLabel
          Left = 281
          Top = 62
          Caption = '100'
          Font.Style = []
          HelpContext = 5010
        end
        object TBThreshold: TTrackBar
          Left = 14
          Top = 24
          Width = 292
          Height = 36
          Font.Style = []
          HelpContext = 5010
          Max = 100
          Frequency = 10
          PageSize = 10
          Position = 50
          TabOrder = 0
          OnChange = TBThresholdChange
        end
        object EThresValue: TEdit
          Left = 316
          Top = 30
          Width = 42
          Height = 21
          TabStop = False
          Color = cl3DLight
          Font.Style = []
          HelpContext = 5010
          ReadOnly = True
          TabOrder = 1
          Text = '50'
        end
      end
      object GBBehavior: TGroupBox
        Left = 8
        Top = 104
        Width = 370
        Height = 124
        Caption = ' Behavior on spam detection '
        Font.Style = [fsBold]
        TabOrder = 1
        object RBMark: TRadioButton
          Left = 12
          Top = 26
          Width = 196
          Height = 17
          Caption = 'Mark spam with text in Subject:'
          Checked = True
          Font.Style = []
          HelpContext = 5015
          TabOrder = 0
          OnClick = RBSpamMarkClick
        end
        object EMarkText: TEdit
          Left = 212
          Top = 24
          Width = 146
          Height = 21
          Font.Style = []
          HelpContext = 5016
          TabOrder = 1
          OnKeyPress = EMarkTextKeyPress
        end
        object RBMove: TRadioButton
          Left = 12
          Top = 58
          Width = 196
          Height = 17
          Caption = 'Move to folder:'
          Font.Style = []
          HelpContext = 5020
          TabOrder = 2
          OnClick = RBSpamMarkClick
        end
        object ESpamFolder: TEdit
          Left = 212
          Top = 56
          Width = 72
          Height = 21
          TabStop = False
          Color = cl3DLight
          Font.Style = []
          HelpContext = 5021
          ReadOnly = True
          TabOrder = 3
        end
        object BSpamFolderSel: TButton
          Left = 288
          Top = 55
          Width = 70
          Height = 23
          Caption = 'Select'
          Font.Style = []
          HelpContext = 5021
          TabOrder = 4
          OnClick = BSpamFolderSelClick
        end
        object CBmarkread: TCheckBox
          Left = 12
          Top = 92
          Width = 346
          Height = 17
          Caption = 'Mark spam as read'
          Font.Style = []
          HelpContext = 5025
          TabOrder = 5
          OnClick = CBmarkreadClick
        end
      end
    end
    object Performance: TTabSheet
      Caption = 'Performance'
      HelpContext = 502
      ImageIndex = 1
      object GBThreads: TGroupBox
        Left = 8
        Top = 8
        Width = 370
        Height = 150
        Caption = ' Threads '
        Font.Style = [fsBold]
        HelpContext = 5210
        TabOrder = 0
        object LScanNumber: TLabel
          Left = 10
          Top = 22
          Width = 350
          Height = 28
          Alignment = taCenter
          AutoSize = False
          Caption = 'Number of mails to be scanned simultanious:'
          Font.Style = []
          WordWrap = True
        end
        object TBScanNumber: TTrackBar
          Left = 14
          Top = 50
          Width = 342
          Height = 36
          Font.Style = []
          HelpContext = 5210
          Min = 1
          Max = 10
          Position = 3
          TabOrder = 0
          OnChange = TBScanNumberChange
        end
        object LPerformanceMin: TLabel
          Left = 22
          Top = 88
          Caption = '1'
          Font.Style = []
        end
        object LPerformmenceMid: TLabel
          Left = 163
          Top = 88
          Caption = '5'
          Font.Style = []
        end
        object LPerformenceMax: TLabel
          Left = 329
          Top = 88
          Caption = '10'
          Font.Style = []
        end
        object LWarning: TLabel
          Left = 10
          Top = 108
          Width = 350
          Height = 32
          Alignment = taCenter
          AutoSize = False
          Caption = 
            '(Attention: increasing the number too much may slow down your sy' +
            'stem while scanning)'
          Font.Style = []
          HelpContext = 5210
          WordWrap = True
        end
      end
      object GBScan: TGroupBox
        Left = 8
        Top = 166
        Width = 370
        Height = 136
        Caption = ' Scan '
        Font.Style = [fsBold]
        HelpContext = 5215
        TabOrder = 1
        object RBScanAll: TRadioButton
          Left = 12
          Top = 24
          Width = 346
          Height = 17
          Caption = 'Scan all mails'
          Font.Style = []
          HelpContext = 5216
          TabOrder = 0
          OnClick = RBscanClick
        end
        object RBNoCheck: TRadioButton
          Left = 12
          Top = 50
          Width = 346
          Height = 17
          Caption = 'Scan never checked mails'
          Checked = True
          Font.Style = []
          HelpContext = 5217
          TabOrder = 1
          OnClick = RBscanClick
        end
        object RBNoMoravelix: TRadioButton
          Left = 12
          Top = 76
          Width = 346
          Height = 17
          Caption = 'Scan mail not checked by Moravelix'
          Font.Style = []
          HelpContext = 5218
          TabOrder = 2
          OnClick = RBscanClick
        end
        object LReadNotScanned: TLabel
          Left = 10
          Top = 106
          Width = 350
          Height = 16
          Alignment = taCenter
          AutoSize = False
          Caption = 'Red mails will not be scanned'
          Font.Color = clInactiveCaption
          Font.Style = []
          HelpContext = 5210
        end
      end
    end
    object White: TTabSheet
      Caption = 'Whitelist'
      HelpContext = 503
      ImageIndex = 2
      object GBWhitelist: TGroupBox
        Left = 8
        Top = 8
        Width = 370
        Height = 296
        Caption = ' Whitelist '
        Font.Style = [fsBold]
        HelpContext = 5115
        TabOrder = 0
        object LWAddrs: TLabel
          Left = 12
          Top = 20
          Caption = 'Mail addresses of sender:'
          Font.Style = []
        end
        object LWWords: TLabel
          Left = 196
          Top = 20
          Caption = 'Words within mails:'
          Font.Style = []
        end
        object MWhitelist: TMemo
          Left = 12
          Top = 36
          Width = 172
          Height = 170
          Font.Style = []
          HelpContext = 5115
          Hint = 'Whitelist for SpamAssassin'
          ScrollBars = ssVertical
          ShowHint = True
          TabOrder = 0
        end
        object MWWords: TMemo
          Left = 196
          Top = 36
          Width = 162
          Height = 170
          Font.Style = []
          HelpContext = 5130
          Hint = 'Whitelist for SpamAssassin'
          ScrollBars = ssVertical
          ShowHint = True
          TabOrder = 1
        end
        object CBAddOutgoing: TCheckBox
          Left = 12
          Top = 214
          Width = 346
          Height = 30
          Caption = 'Add recipients of outgoing mails automatically to the whitelist'
          Font.Style = []
          HelpContext = 5120
          TabOrder = 2
          WordWrap = True
        end
        object BAddAddBook: TButton
          Left = 12
          Top = 250
          Width = 200
          Height = 36
          Caption = 'Add addressbook to whitelist'
          Font.Style = []
          HelpContext = 5125
          TabOrder = 3
          WordWrap = True
        end
      end
    end
    object Black: TTabSheet
      Caption = 'Blacklist'
      HelpContext = 504
      ImageIndex = 3
      object GBBlacklist: TGroupBox
        Left = 8
        Top = 8
        Width = 370
        Height = 296
        Caption = ' Blacklist '
        Font.Style = [fsBold]
        HelpContext = 5110
        TabOrder = 0
        object LBAddrs: TLabel
          Left = 12
          Top = 20
          Caption = 'Mail addresses of sender:'
          Font.Style = []
        end
        object MBlacklist: TMemo
          Left = 12
          Top = 36
          Width = 346
          Height = 248
          Font.Style = []
          HelpContext = 5110
          Hint = 'Blacklist for SpamAssassin'
          ScrollBars = ssVertical
          ShowHint = True
          TabOrder = 0
        end
      end
    end
    object SpamAssassin: TTabSheet
      Caption = 'SpamAssassin'
      HelpContext = 505
      ImageIndex = 4
      object GBSAopt: TGroupBox
        Left = 8
        Top = 8
        Width = 370
        Height = 116
        Caption = ' Options '
        Font.Style = [fsBold]
        TabOrder = 0
        object CBUseBayes: TCheckBox
          Left = 12
          Top = 24
          Width = 346
          Height = 17
          Caption = 'Use Bayes'
          Font.Style = []
          HelpContext = 5410
          TabOrder = 0
        end
        object CBAutoLearn: TCheckBox
          Left = 12
          Top = 46
          Width = 346
          Height = 30
          Caption = 'make Bayes learn automatically'
          Enabled = False
          Font.Style = []
          HelpContext = 5415
          TabOrder = 1
          WordWrap = True
        end
        object cblocal: TCheckBox
          Left = 12
          Top = 84
          Width = 346
          Height = 17
          Caption = 'Use local tests only'
          Font.Style = []
          HelpContext = 5420
          TabOrder = 2
        end
      end
    end
  end
  object BOK: TButton
    Left = 167
    Top = 364
    Width = 75
    Height = 25
    Caption = 'OK'
    HelpContext = 10
    TabOrder = 1
    OnClick = BOKClick
  end
  object BCancel: TButton
    Left = 247
    Top = 364
    Width = 75
    Height = 25
    Cancel = True
    Caption = 'Cancel'
    HelpContext = 15
    ModalResult = mrCancel
    TabOrder = 2
    OnClick = BCancelClick
  end
  object BHelp: TButton
    Left = 327
    Top = 364
    Width = 75
    Height = 25
    Caption = 'Help'
    TabOrder = 3
    OnClick = BHelpClick
  end
  object HelpRouter1: THelpRouter
    HelpType = htHTMLhelp
    CHMPopupTopics = 'CSHelp.txt'
    ValidateID = False
  end
  object ImageList1: TImageList
  end
  object XPManifest1: TXPManifest
  end
end
