// Small platform services: web frame, network observer and alert, with their platform back ends.
#pragma once

#include <memory>

#include "core/auto_singleton.h"
#include "core/bytestring.h"
#include "core/component.h"
#include "core/pimpl.h"

namespace core {

class WebFrame;
class NetworkObserver;
class Alert;

namespace detail {

class BaseWebFramePrivate : public Private<WebFrame> {
public:
  explicit BaseWebFramePrivate(WebFrame *owner) : Private<WebFrame>(owner) {}
  virtual void show(const STRING &address, int x, int y, int width, int height);
  virtual void present() {}
  virtual bool canShow() const { return false; }
};

// Nothing can be shown in a frame over the game on this platform.
class WebFramePrivate : public BaseWebFramePrivate {
public:
  using BaseWebFramePrivate::BaseWebFramePrivate;
};

class NetworkObserverPrivate : public Private<NetworkObserver> {
public:
  explicit NetworkObserverPrivate(NetworkObserver *owner) : Private<NetworkObserver>(owner) {}
  // The desktop is taken as always connected: status 4.
  void setStatus();
};

class AlertPrivate : public Private<Alert> {
public:
  explicit AlertPrivate(Alert *owner) : Private<Alert>(owner) {}
};

} // namespace detail

class WebFrame : public AutoSingleton<WebFrame>, public AbstractComponent {
public:
  WebFrame();
  ~WebFrame() override;
  void show(const STRING &address, int x, int y, int width, int height);

private:
  std::unique_ptr<detail::WebFramePrivate> d_;
};

class NetworkObserver : public AutoSingleton<NetworkObserver>, public AbstractComponent {
public:
  NetworkObserver();
  ~NetworkObserver() override;
  // 0 while undetermined; above 1 a connection is available.
  int status() const { return status_; }
  // The platform back end's report: a changed status is written to "temp.network.status".
  void setStatus(int status);
  detail::NetworkObserverPrivate &backend() { return *d_; }

private:
  void onStart() { d_->setStatus(); }
  std::unique_ptr<detail::NetworkObserverPrivate> d_;
  int status_ = 0;
};

class Alert : public AutoSingleton<Alert>, public AbstractComponent {
public:
  Alert();
  ~Alert() override;
  void show(const STRING &text);
  // The purchases' refusals: a title, a message and a text for the answer button.
  void show(const STRING &title, const STRING &message, const STRING &button);
  bool isShown() const { return shown_; }
  void setText(const STRING &) {}
  void hide() {}

private:
  bool result_ = false;
  bool shown_ = false;
  std::unique_ptr<detail::AlertPrivate> d_;
};

} // namespace core
