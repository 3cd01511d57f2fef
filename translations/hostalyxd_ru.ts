<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>FOLDERSIZE_Worker</name>
    <message>
        <source> Error detecting directory size</source>
        <translation> Ошибка определения размера каталога</translation>
    </message>
</context>
<context>
    <name>GETCPUUSAGE_Worker</name>
    <message>
        <source> Error detecting CPU load value</source>
        <translation> Ошибка определения загрузки процессора</translation>
    </message>
</context>
<context>
    <name>GETDISKLIST_Worker</name>
    <message>
        <source> Disk detection error</source>
        <translation> Ошибка обнаружения дисков</translation>
    </message>
</context>
<context>
    <name>GETDISKUSAGE_Worker</name>
    <message>
        <source>Error getting disk information</source>
        <translation>Ошибка получения информации о дисках</translation>
    </message>
</context>
<context>
    <name>GETDSPACE_Worker</name>
    <message>
        <source> No access to the device or the device is missing </source>
        <translation> Нет доступа к устройству или устройство отсутствует </translation>
    </message>
</context>
<context>
    <name>GETIPMILIST_Worker</name>
    <message>
        <source>Raw password: %1</source>
        <translation>Пароль в полученном виде: %1</translation>
    </message>
    <message>
        <source>decodePassword: %1</source>
        <translation>Расшифрованный пароль: %1</translation>
    </message>
</context>
<context>
    <name>GETIPMIPARAM_Worker</name>
    <message>
        <source>Raw password: %1</source>
        <translation>Пароль в полученном виде: %1</translation>
    </message>
    <message>
        <source>decodePassword: %1</source>
        <translation>Расшифрованный пароль: %1</translation>
    </message>
</context>
<context>
    <name>GETMEM_Worker</name>
    <message>
        <source>Failed to get values of RAM parameters</source>
        <translation>Не удалось получить значения параметров оперативной памяти</translation>
    </message>
</context>
<context>
    <name>GETSMARTATTRLIST_Worker</name>
    <message>
        <source>S.M.A.R.T.(%1) Error: </source>
        <translation>S.M.A.R.T.(%1) Ошибка: </translation>
    </message>
    <message>
        <source>Attributes not found</source>
        <translation>Атрибуты не найдены</translation>
    </message>
</context>
<context>
    <name>GETSMARTDRVLIST_Worker</name>
    <message>
        <source>S.M.A.R.T.(SMT) Error: </source>
        <translation>S.M.A.R.T.(SMT) Ошибка: </translation>
    </message>
</context>
<context>
    <name>GETSMARTPARAM_Worker</name>
    <message>
        <source>S.M.A.R.T.(%1) Error: </source>
        <translation>S.M.A.R.T.(%1) Ошибка: </translation>
    </message>
    <message>
        <source>: parameter not found</source>
        <translation>: параметр не найден</translation>
    </message>
</context>
<context>
    <name>IpmiTool</name>
    <message>
        <source>IPMITool Error: %1</source>
        <translation>Ошибка IPMITool: %1</translation>
    </message>
    <message>
        <source>The result of executing command error:%1%2</source>
        <translation>Ошибки выполнения команды:%1%2</translation>
    </message>
</context>
<context>
    <name>PING_Worker</name>
    <message>
        <source>Process completed with error: %1: %2</source>
        <translation>Процесс завершился с ошибкой: %1: %2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Параметр не найден.</source>
        <translation>Параметр не найден.</translation>
    </message>
</context>
<context>
    <name>RUNSCRIPT_Worker</name>
    <message>
        <source>Error creating script file</source>
        <translation>Ошибка создания файла сценария</translation>
    </message>
    <message>
        <source>No script file or access denied</source>
        <translation>Файл сценария отсутствует или доступ запрещён</translation>
    </message>
</context>
<context>
    <name>TcpServer</name>
    <message>
        <source>Failed to start TCP server: %1</source>
        <translation>Не удалось запустить TCP-сервер: %1</translation>
    </message>
    <message>
        <source>TCP server is running on port %1</source>
        <translation>TCP-сервер запущен на порту %1</translation>
    </message>
    <message>
        <source>Client %1 with descriptor %2 has connected to the server</source>
        <translation>Клиент %1 с дескриптором %2 подключился к серверу</translation>
    </message>
    <message>
        <source>Client %1 with descriptor %2 has disconnected from the server</source>
        <translation>Клиент %1 с дескриптором %2 отключился от сервера</translation>
    </message>
    <message>
        <source>Host not found. Check the host name and port settings</source>
        <translation>Узел не найден. Проверьте имя узла и настройки порта</translation>
    </message>
    <message>
        <source>Connection failed. Make sure the server is running and the server settings are correct</source>
        <translation>Ошибка соединения. Убедитесь, что сервер запущен и настройки сервера верны</translation>
    </message>
    <message>
        <source>Unknown Error: %1</source>
        <translation>Неизвестная ошибка: %1</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Ошибка соединения</translation>
    </message>
    <message>
        <source>Failed to open socket</source>
        <translation>Не удалось открыть сокет</translation>
    </message>
    <message>
        <source>Successfully sent %1 bytes to socket</source>
        <translation>В сокет успешно отправлено байт: %1</translation>
    </message>
    <message>
        <source>Error sending %1 bytes to socket</source>
        <translation>Ошибка отправки в сокет, байт: %1</translation>
    </message>
    <message>
        <source>Request text: %1</source>
        <translation>Текст запроса: %1</translation>
    </message>
    <message>
        <source>Incorrect query text</source>
        <translation>Неверный текст запроса</translation>
    </message>
    <message>
        <source>Thread %1 is already in progress, operation canceled</source>
        <translation>Поток %1 уже выполняется, операция отменена</translation>
    </message>
    <message>
        <source>Changing the settings remotely is disabled on this host</source>
        <translation>Удалённое изменение настроек на этом узле отключено</translation>
    </message>
    <message>
        <source>Client %1 does not read its replies, connection closed</source>
        <translation>Клиент %1 не читает ответы, соединение закрыто</translation>
    </message>
    <message>
        <source>Actions are disabled on this host</source>
        <translation>Действия на этом узле отключены</translation>
    </message>
</context>
<context>
    <name>ToolRunner</name>
    <message>
        <source>Process completed with error: %1</source>
        <translation>Процесс завершился с ошибкой: %1</translation>
    </message>
    <message>
        <source>Failed to start process</source>
        <translation>Не удалось запустить процесс</translation>
    </message>
    <message>
        <source>Process completed with error or timed out</source>
        <translation>Процесс завершился с ошибкой или по тайм-ауту</translation>
    </message>
    <message>
        <source>Process ended unexpectedly</source>
        <translation>Процесс неожиданно завершился</translation>
    </message>
    <message>
        <source>The result of executing command:%1%2</source>
        <translation>Результат выполнения команды:%1%2</translation>
    </message>
</context>
<context>
    <name>UdpServer</name>
    <message>
        <source>Failed to start the UDP server: %1</source>
        <translation>Не удалось запустить UDP-сервер: %1</translation>
    </message>
    <message>
        <source>UDP server is running on port %1</source>
        <translation>UDP-сервер запущен на порту %1</translation>
    </message>
    <message>
        <source>Received via UDP: %1</source>
        <translation>Получено по UDP: %1</translation>
    </message>
    <message>
        <source>Failed to send an echo datagram to host %1 on port %2</source>
        <translation>Не удалось отправить эхо-датаграмму узлу %1 на порт %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Incorrect server port, using the default port %1</source>
        <translation>Неверный порт сервера, используется порт по умолчанию %1</translation>
    </message>
    <message>
        <source>UDP server stopped on port %1</source>
        <translation>UDP-сервер остановлен на порту %1</translation>
    </message>
    <message>
        <source>TCP server stopped on port %1</source>
        <translation>TCP-сервер остановлен на порту %1</translation>
    </message>
</context>
</TS>
