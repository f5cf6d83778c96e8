// One exported call on its way to the engine thread: the arguments the exported function copied,
// the callbacks, and the result the handler sets. Created and deleted by the calling host thread,
// handled once by the engine thread; the handler's outcome is m_iResult.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Command/CVlCsTaskNotify.h"
#include "Snapshot/SnapshotNode.h"
#include "vl_cs.h"

class CAppManager;
class CAppNode;
class ITask;

class CVlCsAPICmd {
public:
    enum Type {
        UserLogin = 0,
        UserLogout = 1,
        AppInit = 2,
        AppClean = 3,
        PutDataBlocking = 4,
        GetDataBlocking = 5,
        PutFileBlocking = 6,
        GetFileBlocking = 7,
        PutData = 8,
        GetData = 9,
        PutFile = 10,
        GetFile = 11,
        // The local folder sync and the engine's own settings: issued by no exported function.
        StartSync = 12,
        StopSync = 13,
        SetSync = 14,
        Ls = 15,
        AppUpdate = 16,
        Proxy = 17,
        AppRevInterval = 20,
        DelDirectory = 21,
        DelFile = 23,
        PauseTask = 25,
        CancelTask = 26,
        Wakeup = 27,
        Stop = 28,
        // Whether an app's folder sync has come to rest (the folder sync tool and the tests).
        SyncAtRest = 29,
    };

    explicit CVlCsAPICmd(int type);
    ~CVlCsAPICmd();
    CVlCsAPICmd(const CVlCsAPICmd &) = delete;
    CVlCsAPICmd &operator=(const CVlCsAPICmd &) = delete;

    // Host thread: queues the command and waits until it has been handled. When the engine is
    // stopping and will not handle it, answers it here with -34 (return callback included).
    int Run();

    // Engine thread: runs the handler of the command's type with the engine thread's slot of the
    // signed-in user's manager, then releases the caller, who may delete the command at once.
    int Handle(CAppManager **appManagerSlot);
    // Engine thread, when stopping: -34 through the return callback, then releases the caller.
    void Abandon();

    // Calls the return callback, when there is one, with the command's result.
    void OnReturn(bool);
    CAppNode *getNodeApp(const std::string &app);

    // The listing of a server snapshot: its entries present on the service, in path order, in an
    // array from the C allocator (null when there are none). An entry whose path does not fit the
    // record's 260 characters is left out (and logged), never cut into another path.
    static void BuildListing(const SnapshotMap &server, _vl_cs_file_entry *&entries, int &count);

    std::unique_ptr<CVlCsTaskNotify> m_pNotify;
    int m_iType;
    std::string m_strUserId;
    std::string m_strDes;
    int m_iPlat = 0;
    std::string m_strAuth;
    std::string m_strApp;
    std::string m_strWorkDir;
    std::string m_strPath;
    std::string m_strPutSrc;
    std::string m_strGetDst;
    const void *m_pData = nullptr; // not owned
    uint32_t m_uDataLen = 0;
    _vl_cs_file_entry *m_pEntries = nullptr; // listing result, C allocator, handed to the host
    int m_iEntryCount = 0;
    int m_iConflictMode = 0;
    bool m_bListFlag = false;
    bool m_bReplace = false;
    bool m_bForce = false;
    vl_cs_on_return_cb m_pReturnCallback = nullptr;
    void *m_pReturnContext = nullptr;
    vl_cs_progress_cb m_pProgressCallback = nullptr;
    void *m_pProgressContext = nullptr;
    vl_cs_auth_cb m_pAuthCallback = nullptr;
    void *m_pAuthContext = nullptr;
    vl_cs_change_notify_cb m_pUpdateEndCallback = nullptr;
    void *m_pUpdateEndContext = nullptr;
    SAppAtrribute *m_pAttribute = nullptr; // not owned; copied by the app set-up
    // Proxy (command 17): 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS4A, 4 SOCKS5; port 0 the default.
    int m_iProxyType = 0;
    std::string m_strProxyHost;
    uint16_t m_uProxyPort = 0;
    std::string m_strProxyUser;
    std::string m_strProxyPassword;
    bool m_bProxyFlag = true;
    int m_iRevInterval = 0; // seconds (command 20)
    // Start sync (command 12) without the watcher: full scans only.
    bool m_bNoWatch = false;
    int m_iResult = 0;
    CAppManager **m_ppAppManager = nullptr;
    // A blocking get-data command's bytes (C allocator, the caller's to free) and their length.
    unsigned char *m_pRecvData = nullptr;
    uint64_t m_uRecvLen = 0;
    // The blocking transfer commands hold their caller until their task ends.
    static bool IsBlocking(int type) { return type >= PutDataBlocking && type <= GetFileBlocking; }

private:
    void Dispatch();
    // Set when a task took over the release of the caller.
    bool m_bHeldByTask = false;
    // The task the handler made, queued by Handle once the handler is through.
    ITask *m_pPendingTask = nullptr;
    // The command's user is the signed-in user.
    bool IsSignedInUser() const;
    // A refusal of a non-blocking call reaches the host twice: here through the return callback,
    // then as the exported function's result.
    void Refuse(int code);

    // The command's app when it is open with its snapshot and the command's user is signed in;
    // else none, with -14 or -7 as the result (also through the return callback when asked).
    CAppNode *CheckedApp(bool reportToCallback);

    void Handle_User_Login();
    void Handle_User_Logout();
    void Handle_App_Init();
    void Handle_App_Clean();
    void Handle_Transfer();
    // The record code of a transfer or deletion command type; 0 for any other type.
    static uint32_t TaskCode(int type);
    void Handle_Ls();
    void Handle_AppUpdate();
    void Handle_CancelTask(bool pause);
    void Handle_StartSync();
    void Handle_StopSync();
    void Handle_SetSync();
    void Handle_Proxy();
    void Handle_AppRevInterval();
    void Handle_SyncAtRest();
};
