// The updater's one window: its controls (fields in the order the window description builds
// them into the class) and its handlers.
#pragma once

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/timer.h"

class TForm1 : public TForm {
 public:
  TButton* Button1;
  TButton* Button2;
  TButton* Button3;
  TButton* Button4;
  TMemo* Memo1;
  TMemo* Memo2;
  TImage* Image1;
  TImage* Image2;
  TImage* Image3;
  TImage* Image4;
  TImage* Image5;
  TTimer* Timer1;
  TImage* Image6;
  TImage* Image7;
  TImage* Image8;
  TImage* Image9;
  TImage* Image10;
  TImage* Image11;
  TImage* Image12;
  TTimer* Timer2;
  TTimer* Timer3;
  TProgressBar* ProgressBar1;
  TImage* Image13;
  TImage* Image14;
  TImage* Image15;
  TImage* Image16;
  TImage* Image17;
  TImage* Image18;
  TImage* Image19;

  // Routes WM_DEVICECHANGE to OnDeviceChange; everything else to the inherited dispatch.
  void Dispatch(TMessage& Message) override;
  ~TForm1() override;
  explicit TForm1(TComponent* AOwner);

  void FormClose(TObject* Sender, TCloseAction& Action);
  void Timer1Timer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void Timer3Timer(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button4Click(TObject* Sender);

  void OnDeviceChange(TMessage& Message);
};

// The one window; refers to it from the moment its construction begins.
extern TForm1* Form1;
