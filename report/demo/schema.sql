-- The objects that the breaker performance report reads, as an SQLite database. Text columns
-- compare without regard to ASCII case, as the operations database on SQL Server does.
-- The reading dates and the operation dates are Solar Hijri dates written yyyy/mm/dd.

CREATE TABLE Posts (
    ID_Code   INTEGER PRIMARY KEY,
    Name      NVARCHAR(100) COLLATE NOCASE NOT NULL,
    IsActive  INTEGER NOT NULL DEFAULT 0
);

-- [dbo].[Get_ActivePost]() on SQL Server: the post marked active (the lowest code when several are).
CREATE VIEW Get_ActivePost AS
    SELECT ID_Code AS Get_ActivePost FROM Posts WHERE IsActive = 1 ORDER BY ID_Code LIMIT 1;

CREATE TABLE Equipments (
    ID_Code       INTEGER PRIMARY KEY,
    Name          NVARCHAR(400) COLLATE NOCASE,
    Eq_Number     INTEGER,
    Post_ID_Code  INTEGER
);

CREATE TABLE OperationSheet_Detail (
    ID_Code       INTEGER PRIMARY KEY,
    Code          INTEGER,
    Out_Typ       INTEGER,
    Eq_Code       INTEGER NOT NULL,
    Post_ID_Code  INTEGER,
    DelRow        INTEGER NOT NULL DEFAULT 0,
    Out_Date      NVARCHAR(10) COLLATE NOCASE
);

CREATE TABLE Operation20kSheet_Detail (
    ID_Code       INTEGER PRIMARY KEY,
    Code          INTEGER,
    Opr_Typ       INTEGER,
    Eq_Code       INTEGER NOT NULL,
    Post_ID_Code  INTEGER,
    DelRow        INTEGER NOT NULL DEFAULT 0,
    Out_Date      NVARCHAR(10) COLLATE NOCASE
);

CREATE TABLE Def_Counter_Sheet (
    ID_Code  INTEGER PRIMARY KEY,
    Eq_Code  INTEGER NOT NULL,
    DelRow   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE Counter_Sheet_Detail (
    ID_Code            INTEGER PRIMARY KEY,
    Def_Counter_Sheet  INTEGER NOT NULL,
    Phase_A            INTEGER,
    Phase_B            INTEGER,
    Phase_C            INTEGER,
    Date               NVARCHAR(10) COLLATE NOCASE,
    DelRow             INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE Def_LogNumber (
    ID_Code  INTEGER PRIMARY KEY,
    Eq_Code  INTEGER NOT NULL,
    DelRow   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE LogNumber_Detail (
    ID_Code        INTEGER PRIMARY KEY,
    Def_LogNumber  INTEGER NOT NULL,
    Value          INTEGER,
    Date           NVARCHAR(10) COLLATE NOCASE,
    DelRow         INTEGER NOT NULL DEFAULT 0
);
