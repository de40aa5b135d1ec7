/*
 * Passes each transfer on to the implementation in the network module, which LoadModule supplies
 * when a transfer asks for it. When that fails, the loader's own reason goes to the error stream
 * only. The caller then gets kUnavailable with a text that tells the user what to do, and no
 * transfer is tried.
 */
#include "net/transfers.h"

#include <iostream>

#include "calamo/base/module.h"

namespace calamo::backend::net {
namespace {

std::expected<const Transfers*, TransferError> TheTransfers() {
  auto transfers = LoadModule<Transfers>();
  if (!transfers) {
    std::cerr << "calamo: the network module could not be loaded: " << transfers.error() << "\n";
    return std::unexpected(TransferError{
        TransferFailure::kUnavailable,
        "this installation's network module (calamo-backend-net.so) is missing or does not fit "
        "this program; reinstall Calamo"});
  }
  return *transfers;
}

}  // namespace

std::expected<void, TransferError> SendMail(const SmtpTransfer& transfer) {
  auto transfers = TheTransfers();
  if (!transfers) return std::unexpected(std::move(transfers).error());
  return (*transfers)->SendMail(transfer);
}

std::expected<HttpAnswer, TransferError> Post(const HttpPost& post) {
  auto transfers = TheTransfers();
  if (!transfers) return std::unexpected(std::move(transfers).error());
  return (*transfers)->Post(post);
}

}  // namespace calamo::backend::net
