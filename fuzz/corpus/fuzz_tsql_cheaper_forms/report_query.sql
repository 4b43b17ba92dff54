SELECT a.*,
       (SELECT TOP 1 [Name] FROM [dbo].[Posts] WHERE [ID_Code]=[dbo].[Get_ActivePost] ()) ActivePost,
       (SELECT TOP 1 CAST([Phase_A] AS NVARCHAR)+'/'+CAST([Phase_B] AS NVARCHAR)+'/'+CAST([Phase_C] AS NVARCHAR)+CHAR(13)+CHAR(10)+[Date]
          FROM [Counter_Sheet_Detail]
         WHERE [DelRow]=0 AND [Phase_A]<>0 AND [Phase_B]<>0 AND [Phase_C]<>0
           AND [Def_Counter_Sheet] IN (SELECT [ID_Code] FROM [Def_Counter_Sheet] WHERE [Eq_Code]=a.Eq_Code AND [DelRow]=0)
         ORDER BY [Date]) Cnt1,
       (SELECT TOP 1 CAST([Phase_A] AS NVARCHAR)+'/'+CAST([Phase_B] AS NVARCHAR)+'/'+CAST([Phase_C] AS NVARCHAR)+CHAR(13)+CHAR(10)+[Date]
          FROM [Counter_Sheet_Detail]
         WHERE [DelRow]=0 AND [Phase_A]<>0 AND [Phase_B]<>0 AND [Phase_C]<>0
           AND [Def_Counter_Sheet] IN (SELECT [ID_Code] FROM [Def_Counter_Sheet] WHERE [Eq_Code]=a.Eq_Code AND [DelRow]=0)
         ORDER BY [Date] DESC) Cnt2,
       (SELECT TOP 1 CAST([Value] AS NVARCHAR)+CHAR(13)+CHAR(10)+[Date]
          FROM [LogNumber_Detail]
         WHERE [DelRow]=0 AND [Value]<>0
           AND [Def_LogNumber] IN (SELECT [ID_Code] FROM [Def_LogNumber] WHERE [Eq_Code]=a.Eq_Code AND [DelRow]=0)
         ORDER BY [Date]) Nmb1,
       (SELECT TOP 1 CAST([Value] AS NVARCHAR)+CHAR(13)+CHAR(10)+[Date]
          FROM [LogNumber_Detail]
         WHERE [DelRow]=0 AND [Value]<>0
           AND [Def_LogNumber] IN (SELECT [ID_Code] FROM [Def_LogNumber] WHERE [Eq_Code]=a.Eq_Code AND [DelRow]=0)
         ORDER BY [Date] DESC) Nmb2
FROM (
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.*
    FROM (
        SELECT * FROM (
            SELECT Eq_Code, Out_Typ, COUNT(Code) cnt
            FROM [OperationSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Out_Typ
        ) p
        PIVOT( SUM(cnt) FOR Out_Typ IN ( [0], [1] ) ) AS pv1
    ) s
    LEFT JOIN dbo.Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (
        SELECT Eq_Code, MIN(Out_Date) Min_Out_Date, MAX(Out_Date) Max_Out_Date
        FROM dbo.OperationSheet_Detail
        GROUP BY Eq_Code
    ) o ON s.Eq_Code = o.Eq_Code
    UNION ALL
    SELECT e.Name, e.Eq_Number, o.Min_Out_Date, o.Max_Out_Date, s.*
    FROM (
        SELECT * FROM (
            SELECT Eq_Code,
                   CASE Opr_Typ WHEN 0 THEN 1 WHEN 1 THEN 0 WHEN 2 THEN 0 ELSE NULL END Opr_Typ,
                   COUNT(Code) cnt
            FROM [Operation20kSheet_Detail]
            WHERE DelRow = 0 AND Post_ID_Code = [dbo].[Get_ActivePost]()
            GROUP BY Eq_Code, Opr_Typ
        ) p
        PIVOT( SUM(cnt) FOR Opr_Typ IN ( [0], [1] ) ) AS pv1
    ) s
    LEFT JOIN dbo.Equipments e ON s.Eq_Code = e.ID_Code
    LEFT JOIN (
        SELECT Eq_Code, MIN(Out_Date) Min_Out_Date, MAX(Out_Date) Max_Out_Date
        FROM dbo.Operation20kSheet_Detail
        GROUP BY Eq_Code
    ) o ON s.Eq_Code = o.Eq_Code
) a
ORDER BY a.Eq_Number, a.Name
