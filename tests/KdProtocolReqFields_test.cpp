#include "ZuNetwork/KdFTPReq.h"
#include "fakes/HttpReq.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// A part of a request that would break the lines in which it is sent.
struct BadField {
  const char* what;
  std::function<CZuError(HttpReq& req, const std::string& bad)> set;
  const char* text;
};

CZuError Add(HttpReq& req, const std::string& name, const std::string& value) {
  req.addRequestedHeaders(name, value);
  return {};
}

const BadField kBadFields[] = {
    {"name of a header", [](HttpReq& req, const std::string& bad) { return Add(req, bad, "v"); },
     "The name of a header or command holds a line break or a zero byte"},
    {"header", [](HttpReq& req, const std::string& bad) { return Add(req, "X-A", bad); },
     "The header or command [X-A] holds a line break or a zero byte"},
    {"user", [](HttpReq& req, const std::string& bad) { return req.setCredentials(bad, "p"); },
     "The user name holds a line break or a zero byte"},
    {"password", [](HttpReq& req, const std::string& bad) { return req.setCredentials("u", bad); },
     "The password holds a line break or a zero byte"},
    {"proxy's user",
     [](HttpReq& req, const std::string& bad) { return req.setProxyDetails("x", bad, "p", "1"); },
     "The user name of the proxy holds a line break or a zero byte"},
    {"proxy's password",
     [](HttpReq& req, const std::string& bad) { return req.setProxyDetails("x", "u", bad, "1"); },
     "The password of the proxy holds a line break or a zero byte"},
};

const std::string kBreaks[] = {"\r", "\n", std::string(1, '\0')};

class KdProtocolReqFields : public HttpReqTest {
 protected:
  // The next request is refused with this text before libcurl is asked for anything.
  void ExpectRefused(const char* text, const std::string& value) {
    Mark();
    const CZuError error = req->download("p", {});
    EXPECT_FAILS(error, IntCode(1), text);
    EXPECT_THAT(error.AsString(), HasSubstr("::PrepareForRequest("));
    EXPECT_THAT(error.AsString(), Not(HasSubstr(value)));
    EXPECT_THAT(fake.transfers, IsEmpty());
  }
};

}  // namespace

TEST_F(KdProtocolReqFields, ABreakInAFieldRefusesTheRequestBeforeAnythingIsSet) {
  for (const auto& [what, set, text] : kBadFields) {
    for (const std::string& character : kBreaks) {
      for (const std::string& bad :
           {character + "secret", "sec" + character + "ret", "secret" + character}) {
        SCOPED_TRACE(what + testing::PrintToString(bad));
        req = std::make_unique<HttpReq>(KdCURL::HTTP);
        ASSERT_OK(req->initialize());
        req->setURL("h");
        EXPECT_OK(set(*req, bad)) << "the setter takes it";
        ExpectRefused(text, "sec");
        const std::vector<std::string> calls = Calls();
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_THAT(calls[0], testing::EndsWith(" " + Opt(CURLOPT_HTTPGET, 0L)))
            << "nothing but the undoing of the operation";
      }
    }
  }
}

TEST_F(KdProtocolReqFields, TheServerIsAskedForFirst) {
  req->setURL("");
  req->addRequestedHeaders("A", "\n");
  EXPECT_FAILS(req->download("p", {}), IntCode(101), "URL is empty");
}

TEST_F(KdProtocolReqFields, ARefusedHeaderIsGoneWithItsRequest) {
  EXPECT_FAILS(req->download("p", {{"A", "1\r\nB: 2"}}), IntCode(1), "[A]");
  EXPECT_OK(req->download("p", {{"A", "1"}}));
  EXPECT_THAT(fake.transfers.at(0).headers, ElementsAre("A:1"));
}

TEST_F(KdProtocolReqFields, RefusedCredentialsAreRefusedUntilTheyAreReplaced) {
  ASSERT_OK(req->setCredentials("bob", "one\n"));
  ASSERT_OK(req->setProxyDetails("x", "u\r", "p", "1"));
  EXPECT_FAILS(req->download("p", {}), IntCode(1), "The password holds");
  EXPECT_FAILS(req->download("p", {}), IntCode(1), "The password holds");
  ASSERT_OK(req->setCredentials("bob", "two"));
  EXPECT_FAILS(req->download("p", {}), IntCode(1), "The user name of the proxy holds");
  ASSERT_OK(req->setProxyDetails("x", "u", "p", "1"));
  EXPECT_OK(req->download("p", {}));
}

TEST_F(KdProtocolReqFields, OtherBytesAreNoBreaks) {
  const std::string value = "a\tb \"c\" \x7f\xff\x01%0d%0a";
  ASSERT_OK(req->setCredentials(value, value));
  EXPECT_OK(req->download("p", {{"A", value}}));
  EXPECT_THAT(fake.transfers.at(0).headers, ElementsAre("A:" + value));
}

TEST_F(KdProtocolReqFields, AZeroByteInANameOfAFormRefusesTheRequest) {
  const std::string bad("sec\0ret", 7);
  ASSERT_OK(req->addFormValues(bad, CURLFORM_COPYCONTENTS, "v"));
  ExpectRefused("The name of a form field holds", "sec");
  EXPECT_THAT(req->m_formInfo, IsEmpty());
  ASSERT_OK(req->addFormValues("f", CURLFORM_FILE, bad));
  ExpectRefused("The file name of a form field holds", "sec");
  ASSERT_OK(req->addFormValues("f", CURLFORM_COPYCONTENTS, "v"));
  EXPECT_OK(req->uploadFile("s", "p", 1, {}));
}

TEST_F(KdProtocolReqFields, QuotesAndLineEndsInNamesOfAFormGoOutEncoded) {
  ASSERT_OK(req->addFormValues("a\"b\r\nc;d%", CURLFORM_COPYCONTENTS, "v"));
  ASSERT_OK(req->addFormValues("f\"", CURLFORM_FILE, "/dev/x\"\r\ny.txt"));
  ASSERT_OK(req->uploadFile("s", "p", 1, {}));
  EXPECT_THAT(
      fake.transfers.at(0).fieldHeaders,
      ElementsAre("Content-Disposition: form-data; name=\"a%22b%0D%0Ac;d%\"",
                  "Content-Disposition: form-data; name=\"f%22\";filename=\"x%22%0D%0Ay.txt\""));
}

TEST_F(KdProtocolReqFields, ABreakInAnFtpCommandRefusesTheRequest) {
  KdCURL::KdFTPReq ftp;
  ASSERT_OK(ftp.initialize());
  ftp.setURL("h");
  for (const std::string& character : kBreaks) {
    ASSERT_OK(ftp.addQuoteCommand("DELE a" + character + "DELE b"));
    EXPECT_FAILS(ftp.download("p", {}), IntCode(1), "A command holds a line break");
    EXPECT_FAILS(ftp.download("p", {{"DELE a", "b" + character}}), IntCode(1), "[DELE a]");
  }
  EXPECT_THAT(fake.transfers, IsEmpty());
  ASSERT_OK(ftp.addQuoteCommand("DELE a"));
  EXPECT_OK(ftp.download("p", {}));
}

// What a failed request tells.

TEST_F(KdProtocolReqFields, TheErrorNamesTheUrlWithoutSecrets) {
  const struct {
    const char* server;
    const char* path;
    const char* shown;
  } cases[] = {
      {"h", "a/b.txt", "http://h/a/b.txt"},           {"https://h", "/x", "https://h/x"},
      {"http://bob:s3cret@h", "/x", "http://h/x"},    {"http://bob@h", "/x@y", "http://h/x@y"},
      {"http://b@b:s3cret@h", "/x", "http://h/x"},    {"http://bob:s3/cret@h", "/x", "http://h/x"},
      {"http://[::1]:80", "/x", "http://[::1]:80/x"}, {"http://[::1]", "/x@y", "http://[::1]/x@y"},
      {"h", "/x?token=s3cret", "http://h/x?..."},     {"h", "/x#s3cret", "http://h/x?..."},
      {"h", "/x?u=a@b:c/d", "http://h/x?..."},        {"h", "%s%n", "http://h/%s%n"},
  };
  for (const auto& [server, path, shown] : cases) {
    SCOPED_TRACE(shown);
    req->setURL(server);
    fake.infos[CURLINFO_RESPONSE_CODE].number = 404;
    const CZuError error = req->download(path, {});
    EXPECT_FAILS(error, TransferCode(0), "Response code from server: [404]\n");
    EXPECT_THAT(error.AsString(), HasSubstr("URL [" + std::string(shown) + "]"));
    EXPECT_THAT(error.AsString(), Not(HasSubstr("cret")));
    fake.results["easy_perform"] = CURLE_COULDNT_CONNECT;
    EXPECT_FAILS(req->download(path, {}), TransferCode(7), ("URL [" + std::string(shown)).c_str());
    fake.results.clear();
  }
}

TEST_F(KdProtocolReqFields, ARequestThatCannotBePreparedNamesItsPath) {
  req->setURL("http://h");
  EXPECT_FAILS(req->download("http://bob:s3cret@other/x?y", {}), IntCode(1),
               "URL [http://other/x?...]");
}

TEST_F(KdProtocolReqFields, LibcurlsSentenceIsTheOneThingItSaidWhenItsBufferIsEmpty) {
  fake.results["easy_perform"] = CURLE_PEER_FAILED_VERIFICATION;
  const CZuError error = req->download("p", {});
  EXPECT_FAILS(error, TransferCode(60), "Error Message : []");
  EXPECT_THAT(error.AsString(), HasSubstr("::SendReqest(), a fake error\n"));
  EXPECT_THAT(fake.CallsTo("easy_strerror"), ElementsAre(" 60"));
  int code = 0;
  std::string text = "?";
  req->getLastCurlErrorCodeAndErrorMsg(code, text);
  EXPECT_EQ(text, "") << "the buffer stays as libcurl left it";
  fake.results.clear();
  fake.errorText = "it broke";
  fake.onPerform = [](const FakeHandle&) { return CURLE_RECV_ERROR; };
  EXPECT_FAILS(req->download("p", {}), TransferCode(56), "Error Message : [it broke]");
  EXPECT_EQ(fake.CallsTo("easy_strerror").size(), 1U) << "not once more";
}

TEST_F(KdProtocolReqFields, AQueryTellsItsUrlToo) {
  double size = 0;
  fake.infos[CURLINFO_CONTENT_LENGTH_DOWNLOAD].real = -1;
  EXPECT_FAILS(req->getFileInfo("f", size), TransferCode(0), "URL [http://h/f]");
  fake.results["easy_perform"] = CURLE_COULDNT_CONNECT;
  bool exists = false;
  EXPECT_FAILS(req->checkIfFileOrDirExists("f", true, exists), IntCode(1), "URL [http://h/f]");
  EXPECT_FAILS(req->checkIfFileOrDirExists("d", false, exists), IntCode(1), "URL [http://h/d/]");
}

TEST_F(KdProtocolReqFields, AFormFileThatCannotBeReadIsNamed) {
  ASSERT_OK(req->addFormValues("f", CURLFORM_FILE, "/absent/file"));
  fake.results["easy_perform"] = CURLE_READ_ERROR;
  EXPECT_FAILS(req->uploadFile("s", "p", 1, {}), TransferCode(26),
               "Failed to open file [/absent/file]: No such file or directory");
  fake.results["easy_perform"] = CURLE_COULDNT_CONNECT;
  EXPECT_THAT(req->uploadFile("s", "p", 1, {}).AsString(), Not(HasSubstr("absent")));
}
